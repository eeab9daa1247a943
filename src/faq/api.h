// The FAQ page's bridge methods, added to a host's method table by attach().
#pragma once

#include "bridge/registry.h"
#include "faq/config.h"
#include "host/host.h"

#include <functional>
#include <string>

namespace faq {

// The window that owns the FAQ's file dialogs: the host's own window when it has one,
// else any window it has open, else null. Looked up on every call.
using WindowLookup = std::function<host::Window*()>;

// Adds, in this order, faq_ui, faq_open, faq_image, faq_list, faq_save, faq_delete,
// faq_move, faq_text, faq_import, faq_export and the private _faq_window: every FAQ method
// whose name the host's table does not have yet; the host's own
// methods of the same name stay. "_faq_window" answers whether a dialog window exists.
bridge::Registry& attach(bridge::Registry& api, WindowLookup window);

// {"ok", "path", "html"}: the FAQ page as text, from the first search folder that has it.
json ui_html();

}  // namespace faq

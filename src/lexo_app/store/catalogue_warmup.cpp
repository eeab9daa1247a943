/*
 * Runs one whole catalogue read on a separate thread and sends any exception to the log, since one
 * that left the thread function would end the process.
 */
#include "lexo_app/store/catalogue_warmup.h"

#include "lexo_app/settings/log.h"
#include "lexo_app/store/catalogue.h"

#include <exception>
#include <string>

namespace lexo {

std::jthread warm_catalogue(const Collection& collection) {
  // The collection is captured by reference, so it must outlive the thread.
  return std::jthread([&collection] {
    try {
      read_catalogue(
          collection,
          [](const CatalogueView& view) {
            view.make_memory();
            return true;
          },
          CatalogueLoad::with_memory);
    } catch (const std::exception& e) {
      log_write(std::string("起動時の読み込みに失敗しました: ") + e.what());
    } catch (...) {
      log_write("起動時の読み込みに失敗しました");
    }
  });
}

}  // namespace lexo

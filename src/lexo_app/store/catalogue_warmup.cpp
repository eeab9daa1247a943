#include "lexo_app/store/catalogue_warmup.h"

#include "lexo_app/store/catalogue.h"

namespace lexo {

std::jthread warm_catalogue(const Collection& collection) {
  return std::jthread([&collection] {
    try {
      read_catalogue(collection, [](const CatalogueView& view) {
        view.make_memory();
        return true;
      });
    } catch (...) {
    }
  });
}

}  // namespace lexo

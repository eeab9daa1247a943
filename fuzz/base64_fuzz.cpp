// Any bytes: encoding then decoding gives them back; any text the decoder accepts decodes
// to bytes whose encoding decodes to the same bytes.
#include "core/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = core::base64_encode(bytes);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  if (core::base64_decode(encoded) != bytes) std::abort();

  if (auto decoded = core::base64_decode(bytes)) {
    if (decoded->size() > size) std::abort();
    if (core::base64_decode(core::base64_encode(*decoded)) != decoded) std::abort();
  }
  return 0;
}

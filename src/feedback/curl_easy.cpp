/*
 * Creates curl handles with shared options and turns their error codes into text; the caller's
 * error buffer links the two and must outlive the handle.
 */
#include "feedback/curl_easy.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace feedback {

CurlHandle new_curl(char (&errors)[CURL_ERROR_SIZE]) {
  static std::once_flag once;
  // Global setup must run once before handles are made, even when several threads ask for their
  // first one together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init());
  if (!curl) throw std::runtime_error("libcurl を準備できません");
  errors[0] = '\0';
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  return curl;
}

std::string curl_failure(CURLcode code, const char (&errors)[CURL_ERROR_SIZE]) {
  return errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code));
}

}  // namespace feedback

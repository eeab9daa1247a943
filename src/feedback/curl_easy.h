// A libcurl handle that is always cleaned up, with the settings every request of ours shares.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace feedback {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A fresh handle: certificates and host names verified, SSL_CERT_FILE honoured when set,
// no signals (calls run on worker threads), an error buffer for readable failures.
CurlHandle new_curl(char (&errors)[CURL_ERROR_SIZE]);

// The error buffer's text, else libcurl's own words for the code.
std::string curl_failure(CURLcode code, const char (&errors)[CURL_ERROR_SIZE]);

}  // namespace feedback

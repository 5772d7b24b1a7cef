#pragma once
// A blocking HTTPS GET for the updater's worker threads (each call runs its own event loop
// on the calling thread). Redirects are followed only to addresses update_url_allowed()
// accepts.

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace folvio {

struct HttpLimits {
    int total_ms = 0;  // the whole request, 0 for none
    int idle_ms = 0;   // connecting and each wait for data, 0 for none
};

// Calls on_chunk for each piece of the body (at most chunk_size bytes) with the length the
// server announced (0 when it sent none). Throws Error on a refused address, a network
// failure, a time-out or an HTTP error status; an exception from on_chunk ends the request
// and is passed on.
void http_get(const QUrl& url, const HttpLimits& limits, qint64 chunk_size,
              const std::function<void(const QByteArray& chunk, qint64 expected_length)>& on_chunk);

// The whole body (for small documents such as the release record).
QByteArray http_get_all(const QUrl& url, const HttpLimits& limits);

}  // namespace folvio

/*
 * Runs a blocking GET on the calling thread by spinning a local QEventLoop until the reply
 * finishes. pump drains the body in chunk_size pieces on each readyRead, and once more after the
 * loop, passing every piece to the caller's callback. Three timers abort the reply through fail:
 * one for the whole request, one for idleness, and one that polls for thread interruption.
 * Problems are recorded inside the slots rather than thrown through Qt's signal dispatch, then
 * raised after the reply is deleted. http_get_all collects a small body up to 16 MiB.
 */
#include "core/update/http.h"
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/update/release.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace folvio {

void http_get(const QUrl& url, const HttpLimits& limits, qint64 chunk_size, const std::function<void(const QByteArray&, qint64)>& on_chunk)
{
    // Only the first address is checked here; each redirect target is checked again in the
    // redirected handler.
    if (!update_url_allowed(url))
        throw Error(t(QStringLiteral("update.not_https"), {{QStringLiteral("address"), url.toDisplayString()}}));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Folvio"));
    // With this policy Qt waits for redirectAllowed before following a redirect, which lets the
    // handler below refuse it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    QNetworkReply* reply = manager.get(request);
    // The network thread holds at most this much unread: a server faster than the disk
    // cannot fill the memory.
    reply->setReadBufferSize(std::max<qint64>(chunk_size * 4, 1 << 20));

    QEventLoop loop;
    QTimer total;
    QTimer idle;
    total.setSingleShot(true);
    idle.setSingleShot(true);
    QString failure;
    std::exception_ptr thrown;
    // Only the first reason is kept. A timer firing after the abort, or after a callback
    // exception, does not overwrite it. The abort makes the reply emit finished, which ends the
    // loop.
    auto fail = [&](const QString& message) {
        if (failure.isEmpty() && !thrown)
            failure = message;
        reply->abort();
    };
    auto pump = [&] {
        // Restarting the idle timer on each batch of data makes idle_ms bound the gap between
        // reads, not the whole transfer.
        if (limits.idle_ms > 0)
            idle.start(limits.idle_ms);
        // A missing header yields an invalid variant, and toLongLong gives 0, the value on_chunk
        // receives when no length was sent.
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        while (!thrown && failure.isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(chunk_size);
            if (chunk.isEmpty())
                break;
            try {
                on_chunk(chunk, expected);
            } catch (...) {
                // The exception is stored so it does not unwind through Qt's event dispatch, and
                // is rethrown after the loop ends.
                thrown = std::current_exception();
                reply->abort();
            }
        }
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        if (update_url_allowed(target))
            emit reply->redirectAllowed();
        else
            fail(t(QStringLiteral("update.not_https"), {{QStringLiteral("address"), target.toDisplayString()}}));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, pump);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (limits.idle_ms > 0)
            idle.start(limits.idle_ms);
    });
    // Only finished quits the loop. The timers and the redirect refusal reach it through abort,
    // which also ends in finished.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&total, &QTimer::timeout, reply, [&] { fail(t(QStringLiteral("update.unreachable"))); });
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { fail(t(QStringLiteral("update.unreachable"))); });
    // A thread asked to end (the program is closing) stops waiting.
    QTimer interruption;
    bool cancelled = false;
    // Interruption is not signalled by Qt, so it is polled every 100 ms.
    QObject::connect(&interruption, &QTimer::timeout, reply, [&] {
        if (QThread::currentThread()->isInterruptionRequested()) {
            cancelled = true;
            fail(QStringLiteral("cancelled"));
        }
    });
    interruption.start(100);
    if (limits.total_ms > 0)
        total.start(limits.total_ms);
    if (limits.idle_ms > 0)
        idle.start(limits.idle_ms);
    // A reply that already finished would never emit finished again, and exec would then wait
    // forever.
    if (!reply->isFinished())
        loop.exec();
    total.stop();
    idle.stop();
    interruption.stop();
    // This drains bytes still buffered when finished arrived, which no readyRead handled.
    if (!thrown && failure.isEmpty() && reply->error() == QNetworkReply::NoError)
        pump();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString error_text = reply->errorString();
    // The status, error and message are read first because the reply is deleted here, before the
    // manager goes out of scope.
    delete reply;
    // The callback's exception comes first, so a size or cancel error from on_chunk is not masked
    // by the error the abort leaves on the reply.
    if (thrown)
        std::rethrow_exception(thrown);
    if (cancelled)
        throw CancelledError();
    if (!failure.isEmpty())
        throw Error(failure);
    // An HTTP error status is reported before the generic network error Qt also sets for it, so
    // the user sees the status number.
    if (status >= 400)
        throw Error(t(QStringLiteral("update.http_status"), {{QStringLiteral("status"), status}}));
    if (error != QNetworkReply::NoError)
        throw Error(t(QStringLiteral("update.unreachable")), error_text);
}

QByteArray http_get_all(const QUrl& url, const HttpLimits& limits)
{
    QByteArray body;
    http_get(url, limits, 65536, [&](const QByteArray& chunk, qint64) {
        // The check runs before appending, so the body never exceeds 16777216 bytes.
        if (body.size() + chunk.size() > 16 * 1024 * 1024)
            throw Error(t(QStringLiteral("update.answer_too_large")));
        body += chunk;
    });
    return body;
}

}  // namespace folvio

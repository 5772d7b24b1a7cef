#pragma once
// The release feed: which version is newest, what its notes say, which file is ours and
// which checksum the notes publish for it. Widget-free; the network parts block and are
// meant for a worker thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace folvio {

// A version as a list of integers, compared part by part from the left; when one is a
// prefix of the other the longer one is newer (1.12.3.1 > 1.12.3).
using Version = std::vector<unsigned long long>;

// Leading "v"s removed, split at "."; nullopt when a part is not a decimal number
// ("1.13.0-rc1", "", "1..2").
std::optional<Version> _parse_version(const QString& tag);

// Where the release feed is asked: the REST API's base address and the repository
// (owner/name). Both are settings ("update_api_base", "update_repo") so that a test or a
// fork can point the program elsewhere.
struct ReleaseFeed {
    QString api_base;
    QString repo;
    QUrl latest_release_url() const;
};
ReleaseFeed release_feed();

// True for the addresses the updater talks to: HTTPS anywhere, plain HTTP only on the
// loopback host.
bool update_url_allowed(const QUrl& url);

// The release the feed's answer describes when it is newer than current_version; nullopt
// for anything else (not JSON, not an object, a tag that is not purely numeric).
std::optional<QJsonObject> newer_release(const QByteArray& body, const QString& current_version);
// The feed's latest release when it is newer than current_version; nullopt on any failure
// (no network, time-out, HTTP error, bad JSON, a tag that is not purely numeric). Blocking.
std::optional<QJsonObject> check_for_update(const ReleaseFeed& feed, const QString& current_version, int timeout_ms = 10000);

// True when the start-up check must not run: inside Flatpak or Snap (their stores update
// the program) or when FOLVIO_NO_UPDATE_CHECK is set.
bool update_check_disabled();

// Release notes for display: the known section headings translated, "## " headings shown
// in capitals followed by an empty line, surrounding white space removed.
QString _localize_notes(const QString& notes);

// The asset name of the running platform: FolvioSetup.exe, Folvio-macOS.zip or
// Folvio-Linux.tar.gz.
QString platform_asset_name();

// The first asset of the release with exactly that name.
std::optional<QJsonObject> _find_asset(const QJsonObject& release, const QString& asset_name = platform_asset_name());

// The SHA-256 digest (lower case) the release notes publish for the asset: the first
// trimmed line of the form "<64 hex digits> <asset name>" or "<digest> *<asset name>" (the
// binary marker of the common listing). A line for another file whose name merely contains
// the asset's name does not count.
std::optional<QString> _get_expected_hash(const QJsonObject& release, const QString& asset_name);

// The ending the temporary download file takes: ".tar.gz" kept whole, otherwise the last
// extension, ".tmp" without one.
QString download_suffix(const QString& asset_name);

}  // namespace folvio

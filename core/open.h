#pragma once
// Opening a document: the one sequence that both engines' openers follow (mu::open_document,
// mu::open_checked, mu::open, mu::thread_document and qpdf::Document::open), so that every
// tool reads a file the same way:
//
//   1. take the password: the one given, else the one the user gave for this file earlier in
//      the session (passwords.h);
//   2. read the file with the asked engine; a PDF that it cannot read at all is read from the
//      copy the other engine repairs (repair.h);
//   3. unlock it: a password that does not open it is asked for again (when the caller can
//      ask) or refused with PasswordError; the viewer may keep it locked and ask itself;
//   4. a PDF in which the engine finds no page is read from the other engine's copy when
//      that one finds pages;
//   5. when asked, check that it has pages, saying in the user's words why it cannot be used.
//
// A repaired copy is noted (note_repaired) and never replaces the user's file. Any thread;
// each engine's rules on threads still hold for the document opened.

#include "core/error.h"
#include "core/passwords.h"
#include "core/repair.h"

#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace folvio {

// What a file is before an engine reads it.
enum class FileKind {
    Pdf,    // readable, with the PDF header in its first kilobyte: worth a repair
    Other,  // anything else (an image, an e-book, junk, or no readable file at all)
};
FileKind file_kind(const QString& path);

// What the sequence does with a document that the password does not open.
enum class Locked {
    Refuse,  // ask again (OpenRequest::ask), else throw PasswordError
    Keep,    // return it locked, unread: the caller asks and unlocks (the viewer)
};

// How much the caller wants checked.
enum class Usable {
    AsRead,     // the document as the engine reads it (it may have no page)
    WithPages,  // refuse an empty file, a file the engine refuses, and one without pages with OpenError
};

struct OpenRequest {
    QString password;  // given by the caller or the user
    // Whether an empty password falls back on the one remembered for the file.
    bool remembered = true;
    Repair repair = Repair::Allowed;
    Locked locked = Locked::Refuse;
    Usable usable = Usable::AsRead;
    // Asks the user for the password (wrong: an answer was already refused); nullopt when the
    // user declines, which ends the open with CancelledError. A password that opens the file
    // is remembered for it.
    std::function<std::optional<QString>(bool wrong)> ask;
    // Receives the password that unlocked the document (empty when it is not locked).
    QString* unlocked_with = nullptr;
};

// The sequence itself, over an engine that provides:
//   using Doc;
//   static Doc read(const QString& path, const QString& password);
//       reads the file as it is; throws Error when it cannot (PasswordError when the engine
//       checks the password while reading).
//   static bool repairable(const QString& path, const Error& failure);
//       whether the other engine may read what this one could not.
//   static bool locked(Doc& doc);             the password is still to be given
//   static bool unlock(Doc& doc, const QString& password);
//   static bool lacks_pages(const Doc& doc);  a PDF in which the engine finds no page
//   static std::optional<RepairedCopy> other_copy(const QString& path, const QString& password);
//       the copy the other engine writes of the file when it finds pages in it (repair.h).
//   static std::optional<Doc> read_copy(const RepairedCopy& copy, const QString& path, const QString& password);
//       the document read, unlocked and with pages from that copy, or nullopt.
//   static int count_pages(const Doc& doc);   throws Error when the pages cannot be counted
//   static bool rebuilt(const Doc& doc);      the engine had to rebuild the file to read it
template <class Engine>
typename Engine::Doc open_with(const QString& path, const OpenRequest& request)
{
    using Doc = typename Engine::Doc;
    const bool repair = request.repair == Repair::Allowed;
    const bool checked = request.usable == Usable::WithPages;
    QString password = request.remembered ? password_for(path, request.password) : request.password;
    bool asked = false;
    bool was_locked = false;

    // The other engine's copy of the file, noted as a repair.
    auto read_repaired = [&]() -> std::optional<Doc> {
        const std::optional<RepairedCopy> copy = Engine::other_copy(path, password);
        if (!copy)
            return std::nullopt;
        std::optional<Doc> repaired = Engine::read_copy(*copy, path, password);
        if (repaired)
            note_repaired(path);
        return repaired;
    };
    // The next password to try, or the refusal.
    auto next_password = [&]() {
        if (!request.ask)
            throw PasswordError(path, !request.password.isEmpty());
        std::optional<QString> answer = request.ask(asked);
        if (!answer)
            throw CancelledError();
        asked = true;
        password = *answer;
    };
    auto unlocked = [&](Doc&& doc) -> Doc {
        if (asked)
            remember_password(path, password);
        if (request.unlocked_with)
            *request.unlocked_with = was_locked ? password : QString();
        return std::move(doc);
    };

    if (checked && QFileInfo(path).isFile() && QFileInfo(path).size() == 0)
        throw OpenError(OpenProblem::Empty, path);

    // Read the file as it is.
    std::optional<Doc> doc;
    while (!doc) {
        try {
            doc.emplace(Engine::read(path, password));
        } catch (const PasswordError&) {
            was_locked = true;
            next_password();
        } catch (const Error& e) {
            if (repair && Engine::repairable(path, e))
                if (std::optional<Doc> copy = read_repaired())
                    return unlocked(std::move(*copy));
            if (const EngineError* refused = dynamic_cast<const EngineError*>(&e); checked && refused)
                throw classify_unreadable(path, refused->detail());
            throw;
        }
    }

    // Unlock it.
    if (Engine::locked(*doc)) {
        if (request.locked == Locked::Keep)
            return std::move(*doc);
        was_locked = true;
        while (!Engine::unlock(*doc, password))
            next_password();
    }

    // Find its pages.
    if (repair && Engine::lacks_pages(*doc))
        if (std::optional<Doc> copy = read_repaired())
            doc = std::move(*copy);
    if (checked) {
        int pages = 0;
        try {
            pages = Engine::count_pages(*doc);
        } catch (const Error& e) {
            throw OpenError(OpenProblem::Damaged, path, e.detail().isEmpty() ? e.message() : e.detail());
        }
        // Neither engine found a page: a file read as it is has none; one that had to be
        // rebuilt is damaged.
        if (pages <= 0)
            throw OpenError(Engine::rebuilt(*doc) ? OpenProblem::Damaged : OpenProblem::NoPages, path);
    }
    return unlocked(std::move(*doc));
}

}  // namespace folvio

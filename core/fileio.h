#pragma once
// The one way the program writes a file. The data goes to a private temporary file in the
// destination's folder (created exclusively, readable by the owner only while it is
// written); commit() flushes it to the disk and renames it over the destination in one
// step, so readers see the old file or the new one, never a partial one. On any failure,
// and when a FileWriter is destroyed without commit(), the temporary file is removed and
// the destination is left as it was. Every output of the program, settings included, goes
// through here. Any thread; one FileWriter per thread at a time.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace folvio {

class FileWriter {
public:
    // Throws Error when the folder does not exist or no temporary file can be made in it.
    explicit FileWriter(const QString& destination);
    // Writes to temp_path instead (a new file, created here exclusively; its folder must be on
    // the destination's file system and private to this process, which removes it if a signal
    // ends the process: the file itself is not registered). The file stays open for writing
    // until take_descriptor() or the end of the writer.
    FileWriter(const QString& destination, const QString& temp_path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    const QString& destination() const { return destination_; }
    // The private temporary file the data goes to (exists, empty at first).
    const QString& temp_path() const { return temp_; }
    // The temporary file open for writing, for the caller to write and close, once: -1 when the
    // writer holds no open file (it was taken, or the writer made its file with a name only).
    // Saves a writer that fills a new file at once opening it a second time.
    int take_descriptor();
    // Closes the temporary file if the writer still holds it open.
    void close_descriptor();

    // Flushes the temporary file to the disk and renames it over the destination. The new
    // file gets `permissions`, or else the permissions of the file it replaces, or else
    // rw-r--r--. Throws Error on failure (the temporary file is then removed).
    void commit(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // The same, for a temporary file whose data sync_folder_data already put on the disk.
    void commit_synced(std::optional<QFileDevice::Permissions> permissions = std::nullopt);

private:
    void rename_into_place(std::optional<QFileDevice::Permissions> permissions);

    QString destination_;
    QString temp_;
    int descriptor_ = -1;
    int cleanup_token_ = -1;  // the temporary file is removed if a signal ends the process
    bool committed_ = false;
};

// Puts on the disk the data written so far to every file of the folder's file system (one
// sync for many files instead of one each). Throws Error naming the folder on failure.
void sync_folder_data(const QString& folder);

// Writes bytes to path through a FileWriter. Throws Error; path is then unchanged.
void write_file(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions = std::nullopt);
// Copies the file source to path through a FileWriter, keeping source's modification time.
// Throws Error; path is then unchanged.
void copy_file(const QString& source, const QString& path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace folvio

#pragma once
// The import page: one new PDF from a list of files of one type (plain text, images,
// Markdown, DOCX, PPTX, XLSX, HTML or EPUB), in the order of the list. The conversion runs
// off the GUI thread behind a window-modal progress dialog with Cancel; the action cannot
// start again while it runs. GUI thread only.

#include "app/base.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace folvio {

class ImportPage : public BasePage {
    Q_OBJECT
public:
    explicit ImportPage(StatusFn status, QWidget* parent = nullptr);

    void _run() override;

    // Appends paths to the list as _pick_files does (also for paths dropped on the page).
    void add_files(const QStringList& paths);
    // The sources in list (and output) order.
    QStringList files() const;
    // True while a conversion runs.
    bool running() const { return _running; }

private:
    // The add-files dialog of the selected type; chosen paths are appended to the list, and
    // an empty output field gets the first one with ".pdf" as its extension.
    void _pick_files();

    QComboBox* cmb_type = nullptr;       // object name "cmb_type"
    QListWidget* _file_list = nullptr;   // object name "file_list"
    QPushButton* _add_btn = nullptr;     // object name "add_btn"
    QPushButton* _remove_btn = nullptr;  // object name "remove_btn"
    QLabel* lbl_result = nullptr;        // object name "lbl_result"
    bool _running = false;
};

}  // namespace folvio

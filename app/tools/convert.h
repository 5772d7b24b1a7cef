#pragma once
// The conversion page: turns one PDF into page images (PNG or JPEG, into a folder), a DOCX
// document, plain text, a PPTX presentation, an XLSX workbook, an HTML page or an EPUB book.
// The conversion runs off the GUI thread behind a window-modal progress dialog whose Cancel
// stops it; a second start while one runs is ignored. GUI thread only.

#include "app/base.h"

class QComboBox;
class QGroupBox;
class QLabel;

namespace folvio {

class ConvertPage : public BasePage {
    Q_OBJECT
public:
    explicit ConvertPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _load_input(const QString& path) override;
    void _run() override;

    // The output fields (folder for page images, file otherwise).
    DropFileEdit* folder_field() const { return _drop_folder; }
    DropFileEdit* file_field() const { return _drop_file; }
    // True while a conversion runs.
    bool running() const { return _running; }

private:
    // Shows the resolution options for page images, the folder section for page images and
    // the file section for file formats (outside compact mode), and points the file field at
    // the input's name with the format's extension.
    void _on_format_changed(int index);

    void _pick_output_folder();

    QComboBox* cmb_format = nullptr;  // object name "cmb_format"
    QComboBox* cmb_dpi = nullptr;     // object name "cmb_dpi"
    QGroupBox* _grp_dpi = nullptr;
    QLabel* _sec_out_folder = nullptr;
    DropFileEdit* _drop_folder = nullptr;
    QLabel* _section_file = nullptr;
    DropFileEdit* _drop_file = nullptr;
    QLabel* lbl_result = nullptr;  // object name "lbl_result"
    bool _running = false;
};

}  // namespace folvio

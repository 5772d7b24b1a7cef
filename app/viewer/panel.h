#pragma once
// A workspace tab's viewer. (Minimal form: it shows a placeholder and remembers the path it
// was asked to load; page rendering arrives with the page canvas.)

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QTreeWidget;

namespace folvio {

class SelectCanvas;

class PdfViewerPanel : public QWidget {
    Q_OBJECT
public:
    explicit PdfViewerPanel(QWidget* parent = nullptr);

    // Asks the panel to show a file. Emits loaded(path) once the request has been handled,
    // whether or not the panel could open it.
    void load(const QString& path);
    QString current_path() const { return _current_path; }
    void update_theme(bool dark);
    // Lays the pages out again when the panel shows a document at fit width.
    void relayout_fit_width() {}
    void _toggle_toc() {}
    void _toggle_search() {}
    void _print_pdf() {}
    // Back to the empty state of a new tab (the window does this to the last tab it closes).
    void reset_to_empty();

    QString _current_path;
    QString _pdf_password;
    SelectCanvas* _canvas = nullptr;
    QScrollArea* _canvas_scroll = nullptr;
    QTreeWidget* _toc_tree = nullptr;

signals:
    void loaded(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _placeholder = nullptr;
};

}  // namespace folvio

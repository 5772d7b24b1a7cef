#pragma once
// A workspace tab's viewer. (Minimal form: it shows a placeholder and remembers the path it
// was asked to load; page rendering arrives with the page canvas.)

#include <QString>
#include <QWidget>

class QLabel;

namespace folvio {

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

    QString _current_path;

signals:
    void loaded(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _placeholder = nullptr;
};

}  // namespace folvio

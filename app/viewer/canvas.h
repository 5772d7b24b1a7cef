#pragma once
// The continuous page canvas of a viewer tab. (Minimal form until page rendering lands: it
// holds no document and lays out no pages.)

#include "app/viewer/zoom_target.h"

#include <QWidget>

namespace folvio {

class SelectCanvas : public QWidget, public ZoomTarget {
    Q_OBJECT
public:
    explicit SelectCanvas(QWidget* parent = nullptr) : QWidget(parent) {}

    QObject* zoom_object() override { return this; }
    void zoom_in() override {}
    void zoom_out() override {}
    void zoom_reset() override {}
    double zoom_factor() const override { return _zoom_factor; }

    int page_count() const { return 0; }
    int page_at_y(int y) const { Q_UNUSED(y); return 0; }
    int scroll_to_page(int index) const { Q_UNUSED(index); return 0; }
    void set_night_mode(bool on) { _night_mode = on; }
    void close_doc() {}
    void _layout_and_schedule() {}

    double _zoom_factor = 1.0;
    bool _night_mode = false;

signals:
    void zoom_changed(int percent);
};

}  // namespace folvio

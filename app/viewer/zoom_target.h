#pragma once
// What the workspace bar's zoom group drives: the current tab's page canvas, or the
// editor's canvas while the editor is open. The object returned by zoom_object() emits
// zoom_changed(int percent).

class QObject;

namespace folvio {

class ZoomTarget {
public:
    virtual ~ZoomTarget() = default;
    virtual QObject* zoom_object() = 0;
    virtual void zoom_in() = 0;
    virtual void zoom_out() = 0;
    virtual void zoom_reset() = 0;
    // The user's zoom relative to fit-width (1.0 = fit width).
    virtual double zoom_factor() const = 0;
    // A zoom typed by the user, relative to fit width (clamped to the zoom steps' range).
    virtual void set_zoom_factor(double factor) = 0;
    // The whole page in view shows at once, its top at the top of the view.
    virtual void fit_page() = 0;
};

}  // namespace folvio

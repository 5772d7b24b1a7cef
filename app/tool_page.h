#pragma once
// What the main window asks of a tool page. BasePage implements it for every tool page but
// the editor, which implements it on its own. Pages without an auto-load or theme hook say
// so through offers_auto_load / offers_update_theme, and the window skips them.

#include <QString>

namespace folvio {

class ZoomTarget;

class ToolPage {
public:
    virtual ~ToolPage() = default;

    virtual bool offers_auto_load() const { return false; }
    virtual void auto_load(const QString& path) { Q_UNUSED(path); }
    virtual void set_compact_mode(bool active, const QString& path = QString())
    {
        Q_UNUSED(active);
        Q_UNUSED(path);
    }
    // True while the page works on the document of the tab in view, its source hidden.
    virtual bool compact_mode() const { return false; }
    // The page's main action: the primary button and Ctrl+S.
    virtual void _run() {}
    virtual bool offers_update_theme() const { return false; }
    virtual void update_theme(bool dark) { Q_UNUSED(dark); }

    // The editor's canvas and edit history, which the workspace bar drives while the editor
    // is open; other pages have none.
    virtual ZoomTarget* zoom_target() { return nullptr; }
    virtual void _undo() {}
    virtual void _redo() {}
    // The editor's pages, which the workspace bar's page controls drive while the editor is
    // open; other pages have none.
    virtual int page_count() const { return 0; }
    virtual int shown_page() const { return 0; }
    virtual void show_page(int index) { Q_UNUSED(index); }
    // Asked before the window closes: false keeps it open (the editor asks whether its
    // unwritten edits may be discarded).
    virtual bool may_close() { return true; }
};

}  // namespace folvio

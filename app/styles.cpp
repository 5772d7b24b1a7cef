/*
 * Builds the dark and light application style sheets from one template and registers the ui
 * resource holding the images they name. Each rule is a QStringLiteral whose %n placeholders are
 * filled by QString::arg, the helper c choosing the dark or the light value for each. STYLE and
 * STYLE_LIGHT are built once, when this file's globals are initialized, and applying one of them
 * is how a theme is chosen. The url(:/ui/...) images in the sheet are looked up among registered
 * resources, which init_style_resources takes care of.
 */
#include "app/styles.h"

#include "app/constants.h"

// Q_INIT_RESOURCE declares its function in the enclosing namespace, so it is called from here.
static void init_ui_resources()
{
    // Registers the compiled resource named ui, so the chevron, check and dot images named by
    // url(:/ui/...) below can be found.
    Q_INIT_RESOURCE(ui);
}

namespace folvio {

namespace {

// One template serves both themes: each colour is picked by the theme flag.
QString build_style(bool dark)
{
    // c returns its first argument under the dark theme and its second under the light one:
    // c("#FFFFFF", LP) gives "#FFFFFF" only when dark is true.
    auto c = [dark](const char* d, const char* l) { return QString::fromLatin1(dark ? d : l); };
    // Rules are appended in sheet order; where two rules of equal specificity set the same
    // property on a widget, the later one wins.
    QString s;
    // Every widget starts transparent with the default text colour and font; the rules after this
    // one give a fill only to the surfaces that need one.
    s +=
        QStringLiteral(
            "QWidget { background: transparent; color: %1; font-family: \"Segoe UI Variable Text\", \"Segoe UI\", Arial, sans-serif; font-size: 12pt; }\n")
            .arg(c(TEXT_PRI, LP));
    // The main window is the only plain-typed surface given the base fill, so transparent children
    // show it.
    s += QStringLiteral("QMainWindow { background: %1; }\n").arg(c(BG_BASE, LB));
    // Dialogs and message boxes need their own fill: the QWidget rule above would otherwise leave
    // them transparent.
    s += QStringLiteral("QDialog, QMessageBox { background: %1; color: %2; }\n").arg(c(BG_CARD, LC), c(TEXT_PRI, LP));
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }\n"
                        "QMenu::item:selected { background: %4; }\n")
             .arg(c(BG_CARD, LC), c(TEXT_PRI, LP), c(BORDER, LO), c("#22303A", "#E7F0ED"));
    // The scroll area, its viewport and the contents widget inside it stay transparent, so the
    // surface behind shows through while scrolling.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                        "QScrollArea > QWidget > QWidget { background: transparent; }\n"
                        "QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; border: none; }\n");
    // x1:0, y1:0 to x2:0, y2:1 runs the sidebar gradient top to bottom; the right border separates
    // it from the workspace.
    s += QStringLiteral(
             "#sidebar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); border-right: 1px solid %3; }\n")
             .arg(c("#151C22", "#EEF6F4"), c("#0F1418", "#E3EEEB"), c(BORDER, LO));
    s += QStringLiteral("#brand_area { background: %1; padding: 0; }\n").arg(c(BG_SIDE, LS));
    s += QStringLiteral("#app_title { color: %1; font-size: 15pt; font-weight: 700; }\n").arg(c("#FFFFFF", LP));
    s += QStringLiteral("#app_sub { color: %1; font-size: 10pt; }\n").arg(c("#7E9A94", LQ));
    // max-height 1px turns this widget into a one-pixel line in the border colour, inset by its
    // margins.
    s += QStringLiteral("#nav_sep { background: %1; max-height: 1px; margin: 4px 12px 8px 12px; }\n").arg(c(BORDER, LO));
    s +=
        QStringLiteral(
            "#nav_search { background: %1; border: 1px solid %2; color: %3; border-radius: 6px; padding: 6px 10px; margin: 4px 12px 4px 12px; font-size: 10pt; }\n")
            .arg(c("#18252E", "#FFFFFF"), c(BORDER, LO), c(TEXT_PRI, LP));
    // One arg call fills six placeholders: the list's text colour, the hover fill and text, and
    // the selected fill, border and text; the selected item also turns bold.
    s += QStringLiteral("#nav_list { border: none; outline: none; font-size: 11pt; color: %1; }\n"
                        "#nav_list::item { padding: 10px 14px; margin: 2px 8px; border-radius: 6px; }\n"
                        "#nav_list::item:hover { background: %2; color: %3; }\n"
                        "#nav_list::item:selected { background: %4; border: 1px solid %5; color: %6; font-weight: 700; }\n")
             .arg(c("#AFC1BC", LQ), c("#22303A", "#D9E8E4"), c(TEXT_PRI, LP), c("#134E4A", "#D6F2EC"), c("#2FAE99", "#83CABB"),
                  c("#D9FFF9", "#0E5A51"));
    s += QStringLiteral("#sidebar_footer { color: %1; font-size: 9pt; padding: 10px 16px; }\n").arg(c("#6A847E", LQ));
    s += QStringLiteral("#workspace_bar { background: %1; border-bottom: 1px solid %2; }\n").arg(c("#10181E", "#F0F6F4"), c(BORDER, LO));
    s += QStringLiteral("#workspace_title { color: %1; font-size: 11pt; font-weight: 700; }\n").arg(c("#E6F4F1", LP));
    // The dark header takes a diagonal gradient passed whole into %1, while the light one takes
    // plain LC, so this pair bypasses c.
    s += QStringLiteral("#tool_header { background: %1; border-bottom: 1px solid %2; min-height: 68px; padding: 0 24px; }\n")
             .arg(dark ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1C2B34, stop:1 #17242D)")
                       : QString::fromLatin1(LC),
                  c(BORDER, LO));
    // The header icon's frame uses a rounded border and no padding so the icon fills it.
    s += QStringLiteral("#th_icon { background: %1; border: 1px solid %2; border-radius: 8px; padding: 0; }\n")
             .arg(c("#1A2F38", "#EBF5F3"), c(BORDER, LO));
    s += QStringLiteral("#th_title { color: %1; font-size: 15pt; font-weight: 700; }\n").arg(c(TEXT_PRI, LP));
    s += QStringLiteral("#th_desc { color: %1; font-size: 11pt; }\n").arg(c("#9AB3AD", LQ));
    s += QStringLiteral("#scroll_inner { background: %1; }\n").arg(c(BG_INNER, LN));
    s += QStringLiteral("#action_bar { background: %1; border-top: 1px solid %2; }\n").arg(c(BG_CARD, LC), c(BORDER, LO));
    // One base rule with hover and pressed states serves every push button; object-name rules
    // further down override it for the primary and danger buttons.
    s += QStringLiteral(
             "QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 8px; padding: 7px 16px; font-size: 11pt; }\n"
             "QPushButton:hover { background: %4; border-color: %5; color: %6; }\n"
             "QPushButton:pressed { background: %7; }\n")
             .arg(c("#1B2B35", LC), c(BORDER, LO), c(TEXT_PRI, LP), c("#253945", "#E0ECE8"), c("#476573", "#8EBCB2"), c("#FFFFFF", LP),
                  c("#141F27", "#D2E3DE"));
    // Checkable buttons get their own compact, left-aligned look only under the dark theme; under
    // the light one they keep the plain button rules.
    if (dark) {
        s += QStringLiteral(
            "QPushButton:checkable { background: #18252E; border: 1px solid #2A3944; border-radius: 6px; padding: 6px 8px; text-align: left; font-size: 10pt; }\n"
            "QPushButton:checkable:hover { background: #223340; border-color: #3C5E6B; }\n"
            "QPushButton:checkable:checked { background: #0D3D38; border-color: #14B8A6; color: #14B8A6; }\n"
            "QPushButton:checkable:pressed { background: #0A2E2A; }\n");
    }
    // A button that cannot be pressed looks it: dimmed text on a flatter background.
    s += QStringLiteral("QPushButton:disabled { background: %1; border-color: %2; color: %3; }\n")
             .arg(c("#141F27", "#EEF2F1"), c("#1F2C35", "#DCE5E2"), c("#56707A", "#9AABA6"));
    // The short_page selector matches only while that dynamic property equals "true"; as usual in
    // Qt style sheets, a widget whose property changes at run time must be repolished to pick up
    // the smaller padding and height.
    s +=
        QStringLiteral(
            "#btn_primary { background: %1; color: #FFFFFF; border: none; border-radius: 8px; font-size: 12pt; font-weight: 700; padding: 10px 30px; min-height: 44px; }\n"
            "#btn_primary:hover { background: %2; }\n"
            "#btn_primary:pressed { background: %3; }\n"
            "#btn_primary:disabled { background: %4; color: %5; }\n"
            "#btn_primary[short_page=\"true\"] { padding: 6px 24px; min-height: 24px; }\n")
            .arg(c(ACCENT, LA), c(ACCENT_H, LAH), c(ACCENT_P, LAP), c("#2A3C45", "#CBD5E1"), c("#7D9B96", "#94A3B8"));
    // The danger button keeps its own colours in every state shown, and its radius of 6px is
    // smaller than the plain button's 8px.
    s += QStringLiteral(
             "#btn_danger { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 7px 16px; font-size: 11pt; }\n"
             "#btn_danger:hover { background: %4; color: %5; border-color: %6; }\n")
             .arg(c("#1A1020", "#FEF2F2"), c("#F87171", "#DC2626"), c("#3D1F1F", "#FECACA"), c("#2D1515", "#FEE2E2"),
                  c("#FCA5A5", "#B91C1C"), c("#6B2222", "#FCA5A5"));
    // Section labels are small, bold and letter-spaced, with padding above them to set groups
    // apart.
    s += QStringLiteral("#section_lbl { color: %1; font-size: 9pt; font-weight: 700; padding: 12px 0 4px 0; letter-spacing: 1px; }\n")
             .arg(c(TEXT_SEC, LQ));
    // margin-top 20px leaves room above the frame, and subcontrol-origin: margin places the title
    // in that room, 14px in from the left. Children are made transparent again so the card shows,
    // while the three input types get the input fill back.
    s +=
        QStringLiteral(
            "QGroupBox { background: %1; border: 1px solid %2; color: %3; border-radius: 8px; margin-top: 20px; padding: 16px 14px 12px 14px; font-size: 10pt; font-weight: 600; }\n"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 2px 8px; left: 14px; top: -1px; color: %4; }\n"
            "QGroupBox QWidget { background: transparent; }\n"
            "QGroupBox QLineEdit, QGroupBox QSpinBox, QGroupBox QComboBox { background: %5; }\n")
            .arg(c(BG_CARD, LC), c(BORDER, LO), c("#A8B8D0", LQ), c("#B8C8E0", LQ), c(BG_INPUT, LI));
    // QString::arg replaces every occurrence of a placeholder, so the single %8 fills all three
    // chevron image paths with "dark" or "light", and %4 gives both focus rules their accent
    // border.
    s +=
        QStringLiteral(
            "QLineEdit, QSpinBox, QComboBox { background: %1; border: 1px solid %2; color: %3; border-radius: 6px; padding: 8px 12px; font-size: 11pt; min-height: 22px; }\n"
            "QComboBox::drop-down { width: 26px; border: none; }\n"
            "QSpinBox { padding-right: 24px; }\n"
            "QSpinBox::up-button, QSpinBox::down-button { width: 20px; border: none; background: transparent; }\n"
            "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; }\n"
            "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; }\n"
            "QSpinBox::up-arrow { image: url(:/ui/chevron-up-%8.svg); width: 10px; height: 10px; }\n"
            "QSpinBox::down-arrow { image: url(:/ui/chevron-down-%8.svg); width: 10px; height: 10px; }\n"
            "QComboBox::down-arrow { image: url(:/ui/chevron-down-%8.svg); width: 11px; height: 11px; }\n"
            "QLineEdit:focus, QSpinBox:focus { border-color: %4; background: %5; }\n"
            "QPushButton:focus, QComboBox:focus { border: 2px solid %4; }\n"
            "QLineEdit:read-only { background: %6; color: %7; }\n")
            .arg(c(BG_INPUT, LI), c(BORDER, LO), c(TEXT_PRI, LP), c(ACCENT, LA), c("#202640", "#EBF2FF"), c(BG_CARD, LC), c(TEXT_SEC, LQ),
                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The combo popup takes its own list rule; without one it would not match the rounded input
    // above it.
    s +=
        QStringLiteral(
            "QComboBox QAbstractItemView { background: %1; border: 1px solid %2; color: %3; border-radius: 6px; font-size: 11pt; selection-background-color: %4; selection-color: #FFFFFF; }\n")
            .arg(c(BG_INPUT, LC), c(BORDER, LO), c(TEXT_PRI, LP), c(ACCENT, LA));
    // Text edits are framed like the cards, with wider padding for longer text.
    s += QStringLiteral(
             "QTextEdit { background: %1; border: 1px solid %2; color: %3; border-radius: 8px; padding: 12px; font-size: 11pt; }\n")
             .arg(c(BG_SIDE, LC), c(BORDER, LO), c("#C8D5E8", LP));
    // drag_active and has_file are dynamic-property selectors, so the zone and its label change
    // look only when those properties hold "true"; %5 colours both the label and the clear button.
    s += QStringLiteral("#drop_zone { background: %1; border: 1px dashed %2; border-radius: 8px; min-height: 60px; }\n"
                        "#drop_zone[drag_active=\"true\"] { background: %3; border-color: %4; }\n"
                        "#drop_icon { background: transparent; border: none; padding: 0; min-width: 0; }\n"
                        "#drop_zone_lbl { color: %5; font-size: 11pt; }\n"
                        "#drop_zone_lbl[has_file=\"true\"] { color: %6; font-weight: 600; }\n"
                        "#drop_clear { background: transparent; border: none; color: %5; font-size: 14pt; padding: 0 4px; min-width: 0; }\n"
                        "#drop_clear:hover { color: %7; }\n")
             .arg(c(BG_CARD, LC), c(BORDER, LO), c("#0F1D3A", "#EBF2FF"), c(ACCENT, LA), c(TEXT_SEC, LQ), c(TEXT_PRI, LP),
                  c("#F87171", "#DC2626"));
    // Placeholders are filled by number, not by position, so %7 at the end of the first line gives
    // the grid lines the border colour.
    s +=
        QStringLiteral(
            "QListWidget, QTableWidget { background: %1; border: 1px solid %2; alternate-background-color: %3; color: %4; border-radius: 8px; outline: none; font-size: 11pt; gridline-color: %7; }\n"
            "QListWidget::item { padding: 9px 14px; border-radius: 4px; }\n"
            "QListWidget::item:selected, QTableWidget::item:selected { background: %5; color: #FFFFFF; }\n"
            "QListWidget::item:hover { background: %6; }\n")
            .arg(c(BG_CARD, LC), c(BORDER, LO), c("#1E2338", LN), c(TEXT_PRI, LP), c(ACCENT, LA), c("#252B40", "#DDE6F0"), c(BORDER, LO));
    // The corner button of a table is styled like the headers so that corner matches them.
    s += QStringLiteral("QTableCornerButton::section { background: %1; border: none; border-bottom: 1px solid %2; }\n")
             .arg(c(BG_CARD, LC), c(BORDER, LO));
    // Header sections are flat with only a bottom border, bold and smaller than the cells.
    s +=
        QStringLiteral(
            "QHeaderView::section { background: %1; color: %2; border: none; border-bottom: 1px solid %3; padding: 8px 12px; font-weight: 700; font-size: 10pt; }\n")
            .arg(c(BG_CARD, LC), c(TEXT_SEC, LQ), c(BORDER, LO));
    // Scroll bars are 6px thin; zeroing add-line and sub-line removes the arrow buttons, leaving
    // only the rounded handle on a transparent track.
    s += QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; }\n"
                        "QScrollBar:horizontal { height: 6px; background: transparent; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 3px; }\n"
                        "QScrollBar::handle:vertical { min-height: 20px; }\n"
                        "QScrollBar::handle:horizontal { min-width: 20px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(c("#2D3748", LO), c("#4A5568", "#94A3B8"));
    s += QStringLiteral("#info_lbl { color: %1; font-size: 10pt; background: transparent; padding: 2px 4px; }\n").arg(c(TEXT_SEC, LQ));
    // The status bar sits on the side fill with a top border, its text in a secondary colour.
    s += QStringLiteral("QStatusBar { background: %1; border-top: 1px solid %2; color: %3; font-size: 10pt; padding: 4px 14px; }\n")
             .arg(c(BG_SIDE, LS), c(BORDER, LO), c("#8899BB", LQ));
    // The outline tree keeps a right border to separate it from the page area.
    s +=
        QStringLiteral(
            "#toc_tree { background: %1; border: none; border-right: 1px solid %2; color: %3; font-size: 10pt; outline: none; padding: 4px; }\n"
            "#toc_tree::item { padding: 4px 6px; }\n"
            "#toc_tree::item:hover { background: %4; }\n"
            "#toc_tree::item:selected { background: %5; color: #FFFFFF; }\n")
            .arg(c(BG_SIDE, LS), c(BORDER, LO), c(TEXT_PRI, LP), c("#1D2A33", "#DBEAE5"), c(ACCENT, LA));
    // The viewer panel uses a left border against the workspace and, under the light theme, the LN
    // fill.
    s += QStringLiteral("#viewer_panel { background: %1; border-left: 1px solid %2; }\n").arg(c(BG_SIDE, LN), c(BORDER, LO));
    s += QStringLiteral("#viewer_header { background: %1; border-bottom: 1px solid %2; }\n").arg(c(BG_CARD, LC), c(BORDER, LO));
    s += QStringLiteral("#viewer_title { color: %1; font-size: 10pt; font-weight: 600; }\n").arg(c(TEXT_PRI, LP));
    s += QStringLiteral("#viewer_page_lbl, #viewer_zoom_lbl { color: %1; font-size: 10pt; min-width: 54px; }\n").arg(c(TEXT_SEC, LQ));
    // %5 and %9 are whole declarations: under the light theme they set the text colour on hover
    // and when disabled, under the dark one they are empty and %3 stays. The %9 fragment is filled
    // with LO before it is inserted, so it carries no placeholder of its own.
    s +=
        QStringLiteral(
            "#viewer_nav_btn { background: %1; border: 1px solid %2; color: %3; border-radius: 6px; min-width: 30px; min-height: 30px; padding: 0; }\n"
            "#viewer_nav_btn:hover { background: %4; border-color: %4;%5 }\n"
            "#viewer_nav_btn:pressed { background: %6; }\n"
            "#viewer_nav_btn:disabled { background: %7; border-color: %8;%9 }\n")
            .arg(c("#1E2235", LI), c(BORDER, LO), c(TEXT_PRI, LP), c(ACCENT, LA), dark ? QString() : QStringLiteral(" color: #FFFFFF;"),
                 c(ACCENT_P, LAP), c("#141827", LN), c("#1E2235", LO),
                 dark ? QString() : QStringLiteral(" color: %1;").arg(QLatin1String(LO)));
    // min-height: 0 here overrides the 22px minimum of the generic line-edit rule, so the page
    // field fits the compact header.
    s +=
        QStringLiteral(
            "#page_input { background: %1; border: 1px solid %2; color: %3; border-radius: 4px; font-size: 10pt; padding: 2px; min-height: 0; }\n")
            .arg(c("#1E2235", LI), c(BORDER, LO), c(TEXT_PRI, LP));
    // The placeholder shown without a document shares the panel's fill.
    s += QStringLiteral("#viewer_placeholder { color: %1; background: %2; font-size: 12pt; }\n").arg(c("#8BA0B8", LQ), c(BG_SIDE, LN));
    // The selection status line sits on the card fill under a top border.
    s += QStringLiteral("#viewer_sel_status { color: %1; background: %2; border-top: 1px solid %3; font-size: 9pt; padding: 4px 8px; }\n")
             .arg(c(TEXT_SEC, LQ), c(BG_CARD, LC), c(BORDER, LO));
    // Splitter handles are one pixel wide in the border colour.
    s += QStringLiteral("QSplitter::handle { background: %1; width: 1px; }\n").arg(c(BORDER, LO));
    // Equal min and max widths fix the theme button at 28px, and a radius of 14px, half of that,
    // rounds its ends fully.
    s +=
        QStringLiteral(
            "#theme_btn { background: %1; border: 1px solid %2; border-radius: 14px; font-size: 13pt; padding: 0; min-width: 28px; max-width: 28px; }\n"
            "#theme_btn:hover { background: %3; border-color: %4; }\n")
            .arg(c("#1B2B35", "#E7F0ED"), c(BORDER, "#BFD4CD"), c("#253945", "#DBEAE5"), c("#476573", "#9FC2B8"));
    // The viewer's tabs mark the selected one with a 2px accent underline; the other tabs keep a
    // transparent underline of the same width so their text does not shift when selected.
    s +=
        QStringLiteral(
            "#viewer_tabs { background: %1; border: none; border-bottom: 1px solid %2; }\n"
            "#viewer_tabs::tab { background: %1; color: %3; border: none; border-bottom: 2px solid transparent; padding: 6px 14px; margin-right: 1px; }\n"
            "#viewer_tabs::tab:selected { color: %4; border-bottom: 2px solid %5; }\n"
            "#viewer_tabs::tab:hover { color: %4; background: %6; }\n")
            .arg(c(BG_CARD, LC), c(BORDER, LO), c(TEXT_SEC, LQ), c(TEXT_PRI, LP), c(ACCENT, LA), c("#253945", "#DBEAE5"));
    // Tabbed dialogs (the signature dialog): without these rules the style paints the pane
    // and the tabs in its own dark default, black under the dark theme.
    s += QStringLiteral(
             "QTabWidget::pane { background: %1; border: 1px solid %2; border-radius: 6px; top: -1px; padding: 10px; }\n"
             "QTabWidget > QTabBar::tab { background: %3; color: %4; border: 1px solid %2; border-bottom: none; "
             "border-top-left-radius: 6px; border-top-right-radius: 6px; padding: 6px 14px; margin-right: 2px; font-size: 10pt; }\n"
             "QTabWidget > QTabBar::tab:selected { background: %1; color: %5; border-bottom: 2px solid %6; }\n"
             "QTabWidget > QTabBar::tab:hover:!selected { color: %5; background: %7; }\n")
             .arg(c(BG_INNER, LN), c(BORDER, LO), c(BG_CARD, LC), c(TEXT_SEC, LQ), c(TEXT_PRI, LP), c(ACCENT, LA), c("#253945", "#DBEAE5"));
    // Check boxes and radio buttons draw their box and their mark themselves: with the rules
    // above, the platform's indicator lost its frame (a lone tick, or nothing, on the dark
    // background).
    s += QStringLiteral(
             "QCheckBox, QRadioButton { spacing: 8px; }\n"
             "QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; border: 1px solid %1; background: %2; }\n"
             "QCheckBox::indicator { border-radius: 4px; }\n"
             "QRadioButton::indicator { border-radius: 9px; }\n"
             "QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: %3; }\n"
             "QCheckBox::indicator:checked { background: %3; border-color: %3; image: url(:/ui/check.svg); }\n"
             "QRadioButton::indicator:checked { background: %3; border-color: %3; image: url(:/ui/dot.svg); }\n"
             "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: %4; border-color: %4; }\n")
             .arg(c("#4A6270", "#94A3B8"), c(BG_INNER, "#FFFFFF"), c(ACCENT, LA), c("#2A3C45", "#CBD5E1"));
    // A button squeezed by a narrow tool area gives its side padding to its text.
    s += QStringLiteral("QPushButton[tight=\"true\"], #btn_danger[tight=\"true\"] { padding-left: 4px; padding-right: 4px; }\n");
    // The result is one sheet string, one rule per line.
    return s;
}

}  // namespace

// Callable from inside the namespace; it forwards to the file-scope helper, where Q_INIT_RESOURCE
// can be expanded.
void init_style_resources()
{
    init_ui_resources();
}

// Both sheets are built once, while this file's globals are initialized, and never rebuilt:
// switching theme means applying the other string.
const QString STYLE = build_style(true);
const QString STYLE_LIGHT = build_style(false);

}  // namespace folvio

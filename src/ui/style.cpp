/*
 * Holds the application's dark look as one Qt style sheet and moves a widget from one look in it
 * to another. Most special looks are keyed on object names, such as AutoMixOn and AutoMixOff, and
 * some on the dynamic properties selected and missing. Qt matches these when a widget is polished,
 * not when the name or property changes, so set_style_name() renames the widget and then polishes
 * it again. Sizes a widget asked to keep are put back last, over those the sheet sets.
 */
#include "ui/style.h"

#include <QSize>
#include <QStyle>
#include <QVariant>
#include <QWidget>

const QString STYLE = QStringLiteral(R"QSS(
QMainWindow { background: #0f0f10; }
QWidget { color: #f1f1f1; font-family: Segoe UI; font-size: 10pt; }

#TopBar { background: #181818; border-bottom: 1px solid #2a2a2a; }
#SideBar { background: #111112; border-right: 1px solid #242424; }
#Hero { background: #171717; border: 1px solid #2b2b2b; border-radius: 18px; }
#Card { background: #1f1f1f; border: 1px solid #2d2d2d; border-radius: 16px; }
#Card:hover { background: #272727; border: 1px solid #5b3bb2; }
#CardSelected { background: #27223a; border: 1px solid #7a3cff; border-radius: 16px; }
#Card[selected="true"] { background: #221d31; border: 2px solid #9b75ff; }
#Card[missing="true"] { background: #191919; border: 1px dashed #3a3a3a; }
#Card[missing="true"][selected="true"] { background: #1d1a26; border: 2px dashed #6f58a8; }
#ContentRoot, #CardsRoot { background: #0f0f10; }
#TrackLine { background: #171717; border: 1px solid transparent; border-radius: 10px; }
#TrackLine:hover { background: #202020; border: 1px solid #3b2b66; }
#TrackLine[selected="true"] { background: #221d31; border: 1px solid #9b75ff; }
#TrackLine[missing="true"] { background: #131313; border: 1px dashed #333333; }
#TrackLine QLabel, #TrackLine ElidedLabel { background: transparent; }
QPushButton#Crumb { background: transparent; border: none; color: #cbbcff; padding: 2px 4px; font-weight: 700; }
QPushButton#Crumb:hover { color: #ffffff; }
#QueuePanel { background: #141416; border: 1px solid #2d2d2d; border-radius: 14px; }
QLabel#QueueHeading { color: #cbbcff; font-weight: 800; }
QLabel#QueueNow { color: #f1f1f1; font-weight: 700; }
QListWidget#QueueList { background: #0f0f10; color: #f1f1f1; border: 1px solid #2b2b2b; border-radius: 10px; padding: 4px; }
QListWidget#QueueList::item:selected { background: rgba(122, 60, 255, 0.34); color: #ffffff; }
QListView#PlaylistView { background: #0f0f10; color: #f1f1f1; border: 1px solid #2b2b2b; border-radius: 10px; padding: 4px; }
QListView#PlaylistView::item { padding: 4px 6px; }
QListView#PlaylistView::item:selected { background: rgba(122, 60, 255, 0.34); color: #ffffff; }
QMenu { background: #171020; color: #f1eaff; border: 1px solid rgba(122, 60, 255, 0.55); padding: 6px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: rgba(122, 60, 255, 0.42); color: #ffffff; }

QLineEdit { background: #0f0f10; border: 1px solid #333333; border-radius: 21px; padding: 10px 16px; color: #f1f1f1; font-size: 11pt; }

QPushButton { background: #272727; color: #f1f1f1; border: 1px solid #333333; border-radius: 17px; padding: 8px 13px; font-weight: 600; }
QPushButton:hover { background: #343434; }
QPushButton:pressed { background: #202020; }
QPushButton#Primary { background: #7a3cff; border: 1px solid #9b75ff; color: white; }
QPushButton#Primary:hover { background: #9055ff; }
QPushButton#Gold { background: #d7a24a; border: 1px solid #e5ba68; color: #1d1104; }
QPushButton#Gold:hover { background: #e2b463; }
QPushButton#AutoMixOn { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffcf5b, stop:0.38 #9b4dff, stop:0.72 #5b19d6, stop:1 #ffcf5b); border: 3px solid #ffeaa6; color: #ffffff; border-radius: 17px; padding: 9px 18px; font-weight: 1000; min-width: 132px; }
QPushButton#AutoMixOn:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffe088, stop:0.42 #b273ff, stop:0.75 #7a3cff, stop:1 #ffe088); border: 3px solid #fff1c2; }
QPushButton#AutoMixOff { background: #1b1b1d; color: #9a9a9a; border: 1px solid #3a3a3a; border-radius: 17px; padding: 8px 16px; font-weight: 700; }
QPushButton#AutoMixOff:hover { background: #272727; color: #f1f1f1; border: 1px solid #7a3cff; }

QPushButton#Nav { text-align: left; background: transparent; border: none; border-radius: 12px; padding: 2px 12px; font-size: 9.2pt; min-height: 21px; }
QPushButton#Nav:hover { background: rgba(255,255,255,0.055); }
QPushButton#NavActive { text-align: left; background: rgba(122, 60, 255, 0.16); border: 1px solid rgba(122, 60, 255, 0.24); border-radius: 12px; padding: 2px 12px; font-size: 9.2pt; min-height: 21px; }

QPushButton#SideIcon { background: rgba(255,255,255,0.045); color: #e8ddff; border: 1px solid rgba(255,255,255,0.06); border-radius: 13px; padding: 0; min-width: 38px; max-width: 38px; min-height: 34px; max-height: 34px; font-size: 10pt; }
QPushButton#SideIcon:hover { background: rgba(122, 60, 255, 0.16); border: 1px solid rgba(122, 60, 255, 0.28); }
QPushButton#SideIconPrimary { background: rgba(122, 60, 255, 0.34); color: #ffffff; border: 1px solid rgba(155, 117, 255, 0.42); border-radius: 13px; padding: 0; min-width: 38px; max-width: 38px; min-height: 34px; max-height: 34px; font-size: 10pt; font-weight: 800; }
QPushButton#SideIconPrimary:hover { background: rgba(122, 60, 255, 0.48); }
QPushButton#SideTiny { text-align: center; background: transparent; color: #aaa; border: 1px solid rgba(255,255,255,0.045); border-radius: 10px; padding: 6px 8px; min-height: 24px; font-size: 8.5pt; }
QPushButton#SideTiny:hover { background: rgba(255,255,255,0.055); color: #f1f1f1; }

QPushButton#VoiceActive { background: rgba(62, 189, 107, 0.22); color: #dcffe9; border: 1px solid rgba(62, 189, 107, 0.38); border-radius: 13px; padding: 8px 12px; font-weight: 800; }
QPushButton#VoiceActive:hover { background: rgba(62, 189, 107, 0.34); }
QLabel#VoiceStatus { color: #cbbcff; background: rgba(122, 60, 255, 0.08); border: 1px solid rgba(122, 60, 255, 0.16); border-radius: 10px; padding: 7px 9px; font-size: 8.5pt; }

QToolTip { background-color: #171020; color: #f1eaff; border: 1px solid rgba(122, 60, 255, 0.55); border-radius: 8px; padding: 8px; font-size: 9pt; }

QScrollArea { background: #0f0f10; border: none; }
QScrollArea:focus { border: 1px solid rgba(155, 117, 255, 0.55); border-radius: 10px; }
QPushButton:focus, QComboBox:focus, QCheckBox:focus { outline: none; border: 1px solid #cbbcff; }
QScrollArea QWidget { background: #0f0f10; }
QScrollBar:vertical { background: rgba(255,255,255,0.018); width: 12px; margin: 8px 2px 8px 2px; border: none; border-radius: 6px; }
QScrollBar::handle:vertical { background: rgba(122, 60, 255, 0.42); min-height: 58px; border-radius: 6px; border: 1px solid rgba(155, 117, 255, 0.18); }
QScrollBar::handle:vertical:hover { background: rgba(122, 60, 255, 0.72); border: 1px solid rgba(190, 165, 255, 0.30); }
QScrollBar::handle:vertical:pressed { background: rgba(144, 85, 255, 0.92); }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; height: 0px; }

QSlider::groove:horizontal { border: none; height: 6px; background: #2b2b2b; border-radius: 3px; }
QSlider::handle:horizontal { background: #7a3cff; border: 1px solid #9b75ff; width: 16px; margin: -5px 0; border-radius: 8px; }
QSlider::sub-page:horizontal { background: #7a3cff; border-radius: 3px; }

QSlider::groove:vertical { border: none; width: 7px; background: rgba(255,255,255,0.12); border-radius: 4px; }
QSlider::handle:vertical { background: #d89cff; border: 1px solid #f0c7ff; height: 13px; margin: 0 -7px; border-radius: 7px; }
QSlider::add-page:vertical { background: rgba(255,255,255,0.12); border-radius: 4px; }
QSlider::sub-page:vertical { background: qlineargradient(x1:0,y1:1,x2:0,y2:0, stop:0 #7a3cff, stop:0.55 #d89cff, stop:1 #d7a24a); border-radius: 4px; }

QComboBox { background: #272727; color: #f1f1f1; border: 1px solid #3a3a3a; border-radius: 15px; padding: 7px 12px; min-width: 150px; }
QComboBox:hover { background: #343434; border: 1px solid #7a3cff; }
QComboBox QAbstractItemView { background: #181818; color: #f1f1f1; selection-background-color: #7a3cff; border: 1px solid #3a3a3a; }

QDialog { background: #181818; }
QDialog QLabel { background: transparent; color: #f1f1f1; }
QDialog QPushButton { border-radius: 10px; padding: 6px 16px; min-width: 72px; }
QDialog QLineEdit { background: #0f0f10; border-radius: 8px; padding: 5px 10px; font-size: 10pt; }
QDialog QComboBox { border-radius: 8px; padding: 4px 10px; min-width: 0; }
QDialog QAbstractItemView { background: #111112; alternate-background-color: #171717; color: #f1f1f1; border: 1px solid #2d2d2d; selection-background-color: #7a3cff; selection-color: #ffffff; }
QDialog QHeaderView::section { background: #1f1f1f; color: #f1f1f1; border: none; border-right: 1px solid #2d2d2d; padding: 4px 8px; }
QDialog QToolButton { background: #272727; color: #f1f1f1; border: 1px solid #333333; border-radius: 6px; padding: 3px; }
QDialog QToolButton:hover { background: #343434; }
QDialog QScrollBar:horizontal { background: rgba(255,255,255,0.018); height: 12px; margin: 2px 8px 2px 8px; border: none; border-radius: 6px; }
QDialog QScrollBar::handle:horizontal { background: rgba(122, 60, 255, 0.42); min-width: 58px; border-radius: 6px; }
QDialog QScrollBar::add-line:horizontal, QDialog QScrollBar::sub-line:horizontal, QDialog QScrollBar::add-page:horizontal, QDialog QScrollBar::sub-page:horizontal { background: transparent; width: 0px; }
QProgressBar { background: #0f0f10; color: #f1f1f1; border: 1px solid #333333; border-radius: 6px; text-align: center; }
QProgressBar::chunk { background: #7a3cff; border-radius: 5px; }

QCheckBox { color: #f1eaff; font-weight: 800; spacing: 7px; }
QCheckBox::indicator { width: 18px; height: 18px; border-radius: 6px; border: 1px solid rgba(215, 162, 74, 0.65); background: rgba(255,255,255,0.06); }
QCheckBox::indicator:checked { background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #7a3cff, stop:1 #d7a24a); border: 1px solid rgba(255, 222, 145, 0.95); }
QCheckBox:disabled { color: #77707f; }
QCheckBox::indicator:checked:disabled { background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #3d2a66, stop:1 #5e4a2c); border: 1px solid rgba(215, 162, 74, 0.35); }
)QSS");

// Gives the widget the look the sheet defines for object_name. Going from AutoMixOff to AutoMixOn,
// for example, brings in the gradient, the 3px border and the 132px minimum width. A name the
// sheet doesn't know leaves the widget with the general rules for its type. There is no early
// return when the name is unchanged, so calling it with the current name still polishes the widget
// again, which also picks up a changed selected or missing property. As it touches a widget, it
// belongs on the GUI thread.
void set_style_name(QWidget* widget, const QString& object_name)
{
    // A null widget is skipped, so a caller may pass a pointer to a widget that was not created.
    if (!widget)
        return;
    // The name has to be in place before polishing, which looks the rules up by it. It is also the
    // widget's identity for findChild(), so a search by the old name stops finding it after this.
    widget->setObjectName(object_name);
    // Takes the old look off before the new one is put on; setting the name alone would leave the
    // widget drawn as before. Both calls are made for this widget and not for its children, which
    // matters for rules that reach down from a name, such as #TrackLine QLabel.
    widget->style()->unpolish(widget);
    // Matches the sheet against the new name and applies its size limits to the widget, which is
    // why the kept size can only be restored after this step.
    widget->style()->polish(widget);
    // A size kept for every look outlives the new look's own size limits,
    // which polishing has just applied.
    const QSize kept = widget->property(KEPT_SIZE_PROPERTY).toSize();
    // A widget without the property gives an invalid size, -1 by -1, so neither test passes and
    // the look's own size stands. Width and height are handled apart: a kept size of 44 by 0 pins
    // the width to 44 and leaves the height to the sheet.
    if (kept.width() > 0)
        widget->setFixedWidth(kept.width());
    // Fixing a side sets both its minimum and its maximum, so it replaces whatever pair the look
    // brought: with a kept height of 30, a SideIcon ends up 30 high in spite of the 34 in its
    // rule.
    if (kept.height() > 0)
        widget->setFixedHeight(kept.height());
}

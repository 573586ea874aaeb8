// The console view's receive window brought up to date by cutting its front and appending, instead of
// being given its whole text again at every repaint.
#include "gui/console_view.h"

#include <QPlainTextEdit>
#include <QStringView>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace ostrel {

namespace {

// How far ShowByAppending looks for the point where the old text goes on in the new one: the trim
// moves it by one line's length at a time, so a handful of candidates always suffices; past this the
// window is simply given the whole text.
constexpr int kMaxTrimCandidates = 64;
// The first characters of the new text that a candidate must match before it is compared whole.
constexpr qsizetype kTrimProbe = 32;

} // namespace

bool ConsoleView::ShowByAppending(const QString& text) {
    const qsizetype shown = shownReceive_.size();
    // The window holds what it was last given (it is read-only); a cleared window starts anew.
    if (shown == 0 || receive_->document()->characterCount() - 1 != shown) {
        return false;
    }
    // The new text is the shown text with `cut` characters gone from its front and more at its end.
    const QStringView probe = QStringView(text).left(std::min(kTrimProbe, shown));
    qsizetype cut = -1;
    qsizetype from = 0;
    for (int i = 0; i < kMaxTrimCandidates && from < shown; ++i) {
        const qsizetype at = QStringView(shownReceive_).indexOf(probe, from);
        if (at < 0) {
            break;
        }
        const qsizetype kept = shown - at;
        if (kept <= text.size() && QStringView(shownReceive_).mid(at) == QStringView(text).left(kept)) {
            cut = at;
            break;
        }
        from = at + 1;
    }
    if (cut < 0) {
        return false;
    }
    QTextDocument* document = receive_->document();
    // The window keeps no undo history of our own updates, as replacing the whole text kept none.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    // Positions, not cursor moves: a move lays out the block it leaves, and stepping over the cut a
    // character at a time laid out every line that was about to go.
    cursor.beginEditBlock();
    if (cut > 0) {
        cursor.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.setPosition(document->characterCount() - 1);
    cursor.insertText(text.mid(shown - cut));
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    return true;
}

} // namespace ostrel

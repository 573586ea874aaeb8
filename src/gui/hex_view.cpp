#include "gui/hex_view.h"

#include "gui/qt_text.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ostrel {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

QString HexRowText(const std::string& row) {
    // The bytes follow "RX" or "TX" (after the stamp, when there is one), as blank-separated pairs.
    size_t at = row.find("X ");
    if (at == std::string::npos || at == 0 || (row[at - 1] != 'R' && row[at - 1] != 'T')) {
        return FromStd(row);
    }
    std::string ascii;
    for (at += 2; at + 2 <= row.size(); at += 3) {
        const int high = HexValue(row[at]);
        const int low = HexValue(row[at + 1]);
        if (high < 0 || low < 0) {
            return FromStd(row);
        }
        const int byte = high * 16 + low;
        ascii += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    return FromStd(row + "  |" + ascii + "|");
}

HexView::HexView(QWidget* parent) : ConsolePane(parent) {
    setObjectName("hexView");
    setReadOnly(true);
    // A long line's row wraps at the pane's edge (between its bytes) instead of making the pane scroll
    // sideways: the bytes and their characters stay in view at a laptop's width.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
}

void HexView::Rebuild(const SessionHexLog& log) {
    const SessionHexLog::Rows rows = log.RowsFrom(0);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows.rows.size()));
    for (const std::string& row : rows.rows) {
        lines.append(HexRowText(row));
    }
    setPlainText(lines.join('\n'));
    shownFirst_ = rows.first;
    shownNext_ = rows.first + rows.rows.size();
}

void HexView::Refresh(const SessionHexLog& log) {
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    // The last row shown is asked for again: an LF may have joined it since.
    const uint64_t from = shownNext_ > shownFirst_ ? shownNext_ - 1 : shownNext_;
    const SessionHexLog::Rows rows = log.RowsFrom(from);
    if (rows.first != from || shownNext_ == shownFirst_) {
        // Cleared, or rows went that were never shown: the rest is shown anew.
        Rebuild(log);
    } else {
        QTextDocument* document = this->document();
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        size_t index = 0;
        if (shownNext_ > shownFirst_ && !rows.rows.empty()) {
            const QString last = HexRowText(rows.rows.front());
            const QTextBlock block = document->lastBlock();
            if (block.text() != last) {
                cursor.setPosition(block.position());
                cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
                cursor.insertText(last);
            }
            index = 1;
        }
        QString added;
        for (; index < rows.rows.size(); ++index) {
            added += '\n';
            added += HexRowText(rows.rows[index]);
        }
        if (!added.isEmpty()) {
            cursor.setPosition(document->characterCount() - 1);
            cursor.insertText(added);
        }
        shownNext_ = rows.first + rows.rows.size();
        // Rows the log let go leave the pane from its front.
        const uint64_t first = log.FirstRow();
        if (first > shownFirst_ && first < shownNext_) {
            // Positions, not cursor moves: a move lays out the block it leaves, and stepping over the
            // dropped rows laid out every one of them only to delete it.
            cursor.setPosition(0);
            cursor.setPosition(document->findBlockByNumber(static_cast<int>(first - shownFirst_)).position(),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            shownFirst_ = first;
        }
        cursor.endEditBlock();
    }
    if (following) {
        bar->setValue(bar->maximum());
    }
}

} // namespace ostrel

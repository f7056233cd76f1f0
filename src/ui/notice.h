// Notices: one line at the bottom of the window for 4 seconds.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace notice {
// Shows text at the bottom of origin's window, replacing any notice shown there.
void show(QWidget *origin, const QString &text);
// The failure of an action, in Lao, with its reason.
void error(QWidget *origin, const QString &action, const std::exception &e);
// Text of the notice shown in origin's window now; empty when none (for tests).
QString current(QWidget *origin);
// A notice with a button (for 8 seconds): "ຍົກເລີກ" after a change. Unless replace is set, a
// notice shown a moment ago (what the action that made the change said) keeps its text and gains
// the button.
void offer(QWidget *origin, const QString &text, const QString &actionLabel, std::function<void()> action,
           bool replace = false);
} // namespace notice

// The main window's first size and its smallest one, from the screen's available area (what the
// panels leave): 1280×800 where there is room, never larger than the screen, and a minimum of
// 1000×650 unless the screen itself is smaller (then the window fits the screen and its pages
// scroll).
#pragma once

#include <QRect>
#include <QSize>

namespace windowfit {
// Room the window manager's title bar and borders take around the window.
inline constexpr QSize kFrame{0, 32};
inline constexpr QSize kWanted{1280, 800};
inline constexpr QSize kMinimum{1000, 650};

inline QSize room(const QRect &available) { return (available.size() - kFrame).expandedTo(QSize(320, 240)); }
inline QSize firstSize(const QRect &available) { return kWanted.boundedTo(room(available)); }
inline QSize minimumSize(const QRect &available) { return kMinimum.boundedTo(room(available)); }
// Top left of the window's frame, centred in the available area.
inline QPoint firstPosition(const QRect &available) {
    const QSize size = firstSize(available) + kFrame;
    return available.topLeft() + QPoint((available.width() - size.width()) / 2, (available.height() - size.height()) / 2);
}
} // namespace windowfit

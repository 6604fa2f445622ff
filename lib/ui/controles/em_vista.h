#pragma once

class QWidget;

// Whether some of `vista` can be seen now: it is shown, its window is exposed, and its parents
// (a scroll area's viewport) do not clip all of it away. Effects that repeat while shown (the
// character, the typing, the skill cards, the assistant's orb) pause at a tick where this is
// false and go on at their next paint, which Qt sends when they come into sight again: an
// effect out of sight costs no wake-up.
bool emVista(const QWidget* vista);

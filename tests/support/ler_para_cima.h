#pragma once

#include <functional>

class QScrollBar;
class QWidget;

// Reads upward from where `barra` stands, 120 px a step to the top (150 steps at most): at each
// step the block text at a point near the top of `viewport` must stay where the step left it
// while what is near settles (`assentado`). The steps taken, for the caller to check; a failure
// fails the test (check `QTest::currentTestFailed()`).
int lerParaCima(QScrollBar* barra, QWidget* viewport, const std::function<bool()>& assentado);

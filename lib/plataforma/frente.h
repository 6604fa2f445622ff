#pragma once

// Which program the person is looking at, as far as the desktop tells.
namespace Plataforma {

// Whether the active window belongs to a Chromium-family browser. False wherever the
// active window cannot be known (no window manager that names it, a platform without other
// programs' windows), so that nothing is raised on a guess.
bool navegadorNaFrente();

} // namespace Plataforma

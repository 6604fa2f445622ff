#pragma once

// Puts the remote configuration back to its defaults inside a fresh temporary HOME, for
// cleanups that run after a test's own temporary HOME is gone: nothing lands in the real HOME.
void restaurarConfigRemota();

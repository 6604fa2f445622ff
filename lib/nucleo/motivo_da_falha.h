#pragma once

#include <QString>

#include <exception>

// Why a file could not be written, in the person's language, for a notice. The floors below
// carry the system's error number (ErroArquivo::numeroDoSistema); the words are chosen here.

// Our own words for what the person can act on: no space left (a quota included), a read-only
// disk, no permission, a file larger than the system allows; the system's own text for any
// other number; words that say the system gave no reason for 0.
QString motivoDoSistema(int numero);

// The reason a failure carries: motivoDoSistema of a file error's number; without one, the
// text after the path of a refused write, else the error's own text.
QString motivoDaFalha(const std::exception& e);

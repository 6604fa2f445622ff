#pragma once

#include <QString>
#include <QStringList>

// What the diagnostic log keeps of an agent that ended without being asked: how it ended and
// the newest lines of its standard error. The agent's environment carries the service key and
// its API password, and a dying program may print them: every line goes out masked.
namespace FimDoAgente {

// "código 3", or "sinal 9 (SIGKILL)" for minus a signal (the transport's convention).
QString descreverSaida(int codigo);

// The text with each of `segredos` (the values the engine handed the agent) and anything that
// reads as a credential (a bearer token, "key=...", "password: ...", an "sk-..." key) replaced
// by "[oculto]"; a line that ends in the first three or more characters of one of `segredos`
// loses that end.
QString semSegredos(QString texto, const QStringList& segredos);

// The report's lines, in order: the end, then the standard error's lines (masked, then each cut
// to 300 characters), or a line saying there was none.
QStringList relato(int codigo, const QStringList& linhasDeErro, const QStringList& segredos);

} // namespace FimDoAgente

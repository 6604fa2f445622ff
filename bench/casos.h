#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The benchmark's cases, each run in a child process of its own (so that its peak memory is
// its own) by `tolvendo_bench --caso NAME ...`; each prints its figures as one JSON object.

// The streamed turn of the fake agent (bench/agente_em_fluxo.py) with `pedacos` message chunks
// and one tool call per 20 chunks, read by:
//   "leitor"     a bare reader that frames the lines and parses each one, nothing more;
//   "cliente"    the protocol client alone;
//   "motor"      the engine (client, transcript, notifications) without any listener;
//   "motor-tela" the engine with a listener that reads the shown reply and the current step at
//                every screen notification, as a screen does;
//   "motor-cada" the same listener on the per-event notification instead.
QJsonObject casoDeFluxo(const QString& caso, int pedacos);

// The real agent offline: start to ready, one prompt, and closing, through the engine
// ("agente-motor") or through a bare driver that speaks the same lines ("agente-nu").
QJsonObject casoDoAgente(const QString& caso);

// The stores screen shown offscreen with `projetos` projects whose folders exist: `vezes`
// notifications of the project list, each timed until the rows are made again, laid out and
// painted, and as many runs of the package and bundle look-ups alone. Needs a QApplication.
QJsonObject casoDaTelaDeLojas(int projetos, int vezes);

// The launcher signed in through the fake service (token in a private keyring) with three
// projects. "partida": `vezes` starts, alternating, of an empty window (to its first window
// shown), of a window painting one label in a bundled font and of the launcher (each to its
// first paint of the label or of the home screen); ms of every run. "ocioso": the launcher left
// on its home screen `espera` s, then `medida` s measured: timer events by receiver, running
// animations, CPU and context switches, per minute; `modo` "minimizada" minimizes the window
// once the home screen is painted, "minima" brings it to its minimum size, 960 × 640.
QJsonObject casoDaPartida(int vezes);
QJsonObject casoDoOcioso(int espera, int medida, const QString& modo);

// One message opened offscreen in a scroll area at 1280 × 900: a reply of about `bytes`
// characters (paragraphs, lists, code) with `passos` steps. The time from making the view to its
// first frame, the longest stretch without returning to the loop (opening, scrolling down
// through it, resizing it), and the memory rise. Needs a QApplication.
QJsonObject casoDaRespostaLonga(qsizetype bytes, int passos);

// The conversation tab of a project shown offscreen while its job runs the streamed turn of the
// fake agent with `pedacos` chunks: the whole road from the agent's lines to the tab laid out
// and painted. Needs a QApplication.
QJsonObject casoDaAbaDeConversa(int pedacos);

// A stored conversation of `mensagens` messages (requests, and replies with paragraphs, a code
// block, a list and a step list) opened in a project's conversation tab offscreen: the time to
// its first paint at the newest end, the peak memory and its rise, and `passos` scroll steps of
// 120 px upwards, each laid out and painted. Needs a QApplication.
QJsonObject casoDaConversaLonga(int mensagens, int passos);

// A long list shown offscreen at 1280 × 900: `onde` "projetos" (the projects screen) or
// "lateral" (the side bar) over a project list of `itens` entries, or "extrato" (the usage
// screen) over a statement of `itens` rows from the fake service. The time from making the view
// to its first frame, the longest stretch without returning to the loop (on the way and while
// scrolling), the memory rise, and `passos` scroll steps of 120 px down. Needs a QApplication.
QJsonObject casoDaListaLonga(const QString& onde, int itens, int passos);

// A build turn's sync of a project of `fonteMb` MB of sources and `dependenciasMb` MB of
// dependencies to the fake service in this process: how late the event loop ran meanwhile, the
// wall time, and the time the same packing takes on the loop.
QJsonObject casoDaSincronizacao(int fonteMb, int dependenciasMb);

// Where the helper programs are.
QString python();
QString scriptDoAgenteEmFluxo();

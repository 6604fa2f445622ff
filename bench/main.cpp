// The benchmark of the engine and of the start (`./dev bench`). Each case runs in a child
// process of this program, so that its memory and CPU are its own; this parent runs the cases
// side by side with their bare baselines, in one run on this machine, and prints the tables.
#include "casos.h"
#include "medidas.h"

#include "fakes/agente_falso.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// Works in two ways, chosen in main by `--caso`. With it, the program is a child: it runs one case
// and prints a marked line of JSON figures. Without it, the program is the parent: the group
// functions start children one at a time, turn their figures into Markdown rows, and add a verdict
// per target to a shared list, which main prints after the last group. A failure travels as an
// object with the key "erro", so a group tests for that key before it uses the figures. The
// application object must exist before a group runs, since the child's path is asked of it.
QString python() {
    return AgenteFalso::python();
}

QString scriptDoAgenteEmFluxo() {
    return QStringLiteral(TOLVENDO_BENCH_DIR "/agente_em_fluxo.py");
}

namespace {

// Marks the line of a child's output that holds its figures, so whatever else the case prints is
// skipped. Both sides use it: main writes it and the parent cuts it off. The cut counts characters
// of this string but bytes of the line, so the mark must stay plain ASCII.
const QString prefixoDoResultado = u"RESULTADO "_s;

// Flushes after each text, so the tables can be followed while a long run goes on, even when the
// output goes to a pipe. The text is written by fputs and not as a printf format, so a percent
// sign in it stands for itself.
void dizer(const QString& texto) {
    std::fputs(qPrintable(texto + u'\n'), stdout);
    std::fflush(stdout);
}

// One case in a child process of this program; its JSON figures, or {"erro": ...}.
QJsonObject emProcessoProprio(const QStringList& argumentos) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the parent's environment with this one change, so a case that opens
    // windows needs no display.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    p.setProcessEnvironment(env);
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(argumentos);
    p.start();
    // Waits up to 15 minutes (900,000 ms). The wait also gives false when the program could not
    // start. After a kill, the second wait lets the process really end, so that its exit code and
    // last output can be read; after a normal end it returns at once.
    if (!p.waitForFinished(15 * 60 * 1000))
        p.kill();
    p.waitForFinished();
    const QList<QByteArray> linhas = p.readAllStandardOutput().split('\n');
    for (const QByteArray& linha : linhas) {
        // The first marked line wins and the rest of the output is ignored. The JSON must
        // therefore fit on one line, which is why main prints it compact.
        if (linha.startsWith(prefixoDoResultado.toUtf8()))
            return QJsonDocument::fromJson(linha.mid(prefixoDoResultado.size())).object();
    }
    // Reached when the child printed no marked line: it crashed, was killed at the time limit or
    // never started. The message keeps the arguments, the exit code and the last 2000 bytes of the
    // error output, where the cause of a crash usually stands.
    return {{u"erro"_s, u"%1 ended without figures (code %2): %3"_s.arg(
                            argumentos.join(u' '), QString::number(p.exitCode()),
                            QString::fromUtf8(p.readAllStandardError().right(2000)))}};
}

// Of `vezes` runs, the one with the least `chave`. On a machine shared with other work, that is
// the run least disturbed by it: the nearest to what the case itself costs.
QJsonObject menor(int vezes, const std::function<QJsonObject()>& rodar, const QString& chave) {
    // Returns a whole run and not the least of each figure, so the columns of a row belong
    // together. With CPU times of 120, 110 and 130 ms, the second run supplies wall time, memory
    // and lateness too. `chave` must be a key at the top level of the object, and `vezes` at least
    // 1, as there is no least of nothing.
    QList<QJsonObject> runs;
    for (int i = 0; i < vezes; ++i) {
        const QJsonObject r = rodar();
        // The first failed run ends the series and is returned in place of figures, so a caller
        // needs to test just one object for "erro".
        if (r.contains("erro"_L1))
            return r;
        runs << r;
    }
    return *std::min_element(runs.cbegin(), runs.cend(),
                             [&](const QJsonObject& a, const QJsonObject& b) {
                                 return a.value(chave).toDouble() < b.value(chave).toDouble();
                             });
}

// A key that is absent, or that holds something other than a number, reads as 0.
double num(const QJsonObject& o, const QString& chave) {
    return o.value(chave).toDouble();
}

// Fixed notation, so a large figure does not turn into an exponent: 12.345 gives "12.3" with one
// decimal and "12" with none.
QString fmt(double v, int casas = 1) {
    return QString::number(v, 'f', casas);
}

// The cells "a" and "b" become "| a | b |". An empty string still makes a cell, which is how rows
// with nothing to say in a column keep their width.
QString linhaDeTabela(const QStringList& celulas) {
    return u"| "_s + celulas.join(u" | "_s) + u" |"_s;
}

// The line under a table's heading: the first column, with the names, keeps the default alignment
// and the figures align right. For 3 columns it is "| --- | ---: | ---: |". The count must equal
// the heading's cells, or Markdown does not show a table.
QString separador(int colunas) {
    QStringList c;
    for (int i = 0; i < colunas; ++i)
        c << (i == 0 ? u"---"_s : u"---:"_s);
    return linhaDeTabela(c);
}

// Filled by the groups as they run, in the order they run, and printed by main at the end.
QStringList verificacoes;

// `alvo` is the target in words and `visto` the figure that was seen. A missed target is reported
// and nothing more: the groups go on and the program's exit code does not change.
void verificar(bool ok, const QString& alvo, const QString& visto) {
    verificacoes << u"- %1 %2 (%3)"_s.arg(ok ? u"met:"_s : u"MISSED:"_s, alvo, visto);
}

// One streamed turn of `pedacos` chunks, read by the reader that `caso` names. With `vezes` 3, a
// turn of 1000 chunks runs 9 times, and turns of 10,000 or 50,000 run 3 times; the run with the
// least CPU is returned.
QJsonObject fluxo(const QString& caso, int pedacos, int vezes) {
    // Small cases cost a few milliseconds, where one disturbance weighs most: more runs.
    return menor(
        pedacos < 10000 ? 3 * vezes : vezes,
        [&] {
            return emProcessoProprio({u"--caso"_s, caso, u"--pedacos"_s, QString::number(pedacos)});
        },
        u"cpu_ms"_s);
}

// `base` is the run that the last two columns divide by: 150 ms of CPU against a base of 100 ms
// shows 1.50. A baseline's own row passes itself as base and shows 1.00. A failed run gives a
// short row with its name and the error.
QString linhaDoFluxo(const QString& nome, const QJsonObject& r, const QJsonObject& base) {
    if (r.contains("erro"_L1))
        return linhaDeTabela({nome, r.value("erro"_L1).toString()});
    // The lateness figures sit in an object of their own. Where a case gives none, the object is
    // empty and the three columns show 0.00.
    const QJsonObject a = r.value("atraso"_L1).toObject();
    return linhaDeTabela({nome, fmt(num(r, u"parede_ms"_s), 0), fmt(num(r, u"cpu_ms"_s), 0),
                          fmt(num(r, u"pico_mb"_s)), fmt(num(r, u"subida_mb"_s)),
                          fmt(num(a, u"p50_ms"_s), 2), fmt(num(a, u"p99_ms"_s), 2),
                          fmt(num(a, u"max_ms"_s), 2),
                          fmt(num(r, u"parede_ms"_s) / num(base, u"parede_ms"_s), 2),
                          fmt(num(r, u"cpu_ms"_s) / num(base, u"cpu_ms"_s), 2)});
}

// These ten headings must keep the order and number of the cells that linhaDoFluxo writes, and the
// 10 given to separador must follow them.
QString cabecalhoDoFluxo() {
    return linhaDeTabela({u"reader"_s, u"wall ms"_s, u"CPU ms"_s, u"peak MB"_s, u"rise MB"_s,
                          u"late p50 ms"_s, u"late p99 ms"_s, u"late max ms"_s, u"wall × bare"_s,
                          u"CPU × bare"_s}) +
           u'\n' + separador(10);
}

// The three groups live in one function because they share runs: the bare reader serves as base in
// each of them, and group 3 takes its middle row from the runs of groups 1 and 2. Asking main for
// any one of the three therefore runs them together.
void grupos1a3(int vezes) {
    // Sent to the cases as the number of chunks. The tool calls in the heading, 10,000 / 20 = 500,
    // are worked out here for the text and are not sent.
    const int n = 10000;
    dizer(
        u"## 1. A streamed turn: %1 message chunks, %2 tool calls (of %3 runs each, the one with the least CPU)\n"_s
            .arg(n)
            .arg(n / 20)
            .arg(vezes));
    // Measured once and kept, because it is the divisor for the rows of groups 1 and 2 and for the
    // 10,000 row of group 3.
    const QJsonObject leitor = fluxo(u"leitor"_s, n, vezes);
    const QJsonObject cliente = fluxo(u"cliente"_s, n, vezes);
    const QJsonObject motor = fluxo(u"motor"_s, n, vezes);
    dizer(cabecalhoDoFluxo());
    dizer(linhaDoFluxo(u"bare reader (frame + parse)"_s, leitor, leitor));
    dizer(linhaDoFluxo(u"protocol client"_s, cliente, leitor));
    dizer(linhaDoFluxo(u"engine"_s, motor, leitor));
    // The target compares the CPU of the two chosen runs, not their wall time: 140 ms against 100
    // ms gives 1.40 and is met.
    verificar(num(motor, u"cpu_ms"_s) <= 1.5 * num(leitor, u"cpu_ms"_s),
              u"engine CPU ≤ 1.5 × bare reader"_s,
              fmt(num(motor, u"cpu_ms"_s) / num(leitor, u"cpu_ms"_s), 2) + u"×"_s);

    dizer(
        u"\n## 2. The same turn, read by a screen-like listener (shown reply and current step at every notification)\n"_s);
    // Both listeners do the same reading of the reply and step; they differ in how often they are
    // called, once per frame or on every event. The gap between the two rows is what gathering the
    // notifications saves.
    const QJsonObject tela = fluxo(u"motor-tela"_s, n, vezes);
    const QJsonObject cada = fluxo(u"motor-cada"_s, n, vezes);
    dizer(cabecalhoDoFluxo());
    dizer(linhaDoFluxo(u"bare reader"_s, leitor, leitor));
    dizer(linhaDoFluxo(u"engine + screen listener (per frame)"_s, tela, leitor));
    dizer(linhaDoFluxo(u"engine + the same on every event"_s, cada, leitor));
    // The number of updates is arithmetic on the turn and not a measured figure: 10,000 + 10,000 /
    // 10 = 11,000. Set beside it, the notification count shows how many updates share one
    // notification.
    dizer(u"\nScreen notifications: %1 for %2 updates; on every event: %3.\n"_s.arg(
        QString::number(num(tela, u"avisos_de_tela"_s)), QString::number(n + n / 10),
        QString::number(num(cada, u"avisos_de_tela"_s))));
    const double p99 = num(tela.value("atraso"_L1).toObject(), u"p99_ms"_s);
    verificar(num(tela, u"cpu_ms"_s) <= 2 * num(leitor, u"cpu_ms"_s),
              u"engine + screen listener CPU ≤ 2 × bare reader"_s,
              fmt(num(tela, u"cpu_ms"_s) / num(leitor, u"cpu_ms"_s), 2) + u"×"_s);
    // 16 ms is about one frame at 60 a second (1000 / 60 = 16.7), so a delay below it costs at
    // most about one frame.
    verificar(p99 < 16, u"lateness p99 < 16 ms with the screen listener"_s, fmt(p99, 2) + u" ms"_s);
    // A run that does not give the key counts as good, because the default is true. Only an
    // explicit false adds a line, and success adds none.
    for (const QJsonObject& r : {motor, tela, cada})
        if (!r.value("limpa_ok"_L1).toBool(true))
            verificar(false, u"the shown reply holds no mark"_s, u"a mark was shown"_s);

    dizer(u"## 3. CPU per chunk, µs (linearity)\n"_s);
    dizer(linhaDeTabela({u"chunks"_s, u"bare reader"_s, u"engine"_s, u"engine + screen"_s,
                         u"engine × bare"_s, u"engine + screen × bare"_s}));
    dizer(separador(6));
    // Chunk count to µs per chunk, where index 0 is the bare reader, 1 the engine and 2 the engine
    // with the screen listener. The ratios below use these positions.
    QMap<int, std::array<double, 3>> porPedaco;
    // The size equal to `n` has already been measured above and is not run again; the other two
    // sizes start new children.
    for (int k : {1000, 10000, 50000}) {
        const QJsonObject l = k == n ? leitor : fluxo(u"leitor"_s, k, vezes);
        const QJsonObject m = k == n ? motor : fluxo(u"motor"_s, k, vezes);
        const QJsonObject t = k == n ? tela : fluxo(u"motor-tela"_s, k, vezes);
        // Milliseconds for the whole turn become microseconds per chunk: 250 ms over 10,000 chunks
        // is 250 × 1000 / 10,000 = 25 µs.
        const std::array<double, 3> us{num(l, u"cpu_ms"_s) * 1000 / k,
                                       num(m, u"cpu_ms"_s) * 1000 / k,
                                       num(t, u"cpu_ms"_s) * 1000 / k};
        porPedaco.insert(k, us);
        dizer(linhaDeTabela({QString::number(k), fmt(us[0], 2), fmt(us[1], 2), fmt(us[2], 2),
                             fmt(us[1] / us[0], 2), fmt(us[2] / us[0], 2)}));
    }
    // Growth of the cost per chunk when the turn is 50 times longer. A linear reader stays near 1:
    // 20 µs at 1000 and 24 µs at 50,000 give 1.20, whereas a cost that grew with the square of the
    // length would come near 50. The two sizes must be among those of the loop above.
    const auto subida = [&](int i) { return porPedaco[50000][i] / porPedaco[1000][i]; };
    // The two empty cells stand under the ratio columns, for which a growth figure is not given,
    // and keep the row at six cells.
    dizer(linhaDeTabela({u"50k ÷ 1k"_s, fmt(subida(0), 2), fmt(subida(1), 2), fmt(subida(2), 2),
                         QString(), QString()}));
    verificar(subida(1) <= 1.5, u"engine cost per chunk flat within 1.5× from 1k to 50k"_s,
              fmt(subida(1), 2) + u"×"_s);
    verificar(subida(2) <= 1.5, u"engine + screen cost per chunk flat within 1.5× from 1k to 50k"_s,
              fmt(subida(2), 2) + u"×"_s);
    // The empty line ends the table, so that the next heading is not taken as one more row.
    dizer(QString());
}

void grupo4(int vezes) {
    dizer(
        u"## 4. The real agent offline (opencode acp against the fake model; median of %1 runs each, alternating)\n"_s
            .arg(vezes));
    // Two parallel lists, one of the bare driver and one of the engine, both with `vezes` objects.
    QList<QJsonObject> nus, motores;
    // Taking turns spreads a slow change in the machine's load over both sides; with one side run
    // after the other, such a change would look like a difference between them.
    for (int i = 0; i < vezes; ++i) {
        nus << emProcessoProprio({u"--caso"_s, u"agente-nu"_s});
        motores << emProcessoProprio({u"--caso"_s, u"agente-motor"_s});
    }
    // One failed run on either side gives up the whole group before a table is begun. The error is
    // cut to 200 characters for the target's line and shown in full above it.
    for (const QJsonObject& r : nus + motores) {
        if (r.contains("erro"_L1)) {
            dizer(u"failed: "_s + r.value("erro"_L1).toString() + u'\n');
            verificar(false, u"real agent runs"_s, r.value("erro"_L1).toString().left(200));
            return;
        }
    }
    // Takes each figure's median on its own, so the cells of a row may come from different runs,
    // unlike those chosen by menor. The middle is at size / 2: {300, 100, 200} gives 200, and with
    // an even count the upper of the two middle values is taken. The list must not be empty.
    const auto med = [](QList<QJsonObject> runs, const QString& chave) {
        QList<double> v;
        for (const QJsonObject& r : runs)
            v << r.value(chave).toDouble();
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    dizer(linhaDeTabela({QString(), u"start to ready ms"_s, u"one prompt ms"_s, u"fechar ms"_s}));
    dizer(separador(4));
    QStringList chaves{u"inicio_ms"_s, u"prompt_ms"_s, u"fechar_ms"_s};
    // The first cell of each row is its name; the loop appends one cell per key, in the order of
    // the heading above.
    QStringList nu{u"bare driver"_s}, motor{u"engine"_s}, razao{u"engine ÷ bare"_s};
    for (const QString& c : chaves) {
        nu << fmt(med(nus, c), 0);
        motor << fmt(med(motores, c), 0);
        razao << fmt(med(motores, c) / med(nus, c), 2);
    }
    dizer(linhaDeTabela(nu));
    dizer(linhaDeTabela(motor));
    dizer(linhaDeTabela(razao));
    // Lists the single runs too, because a median of few runs hides how far apart they were.
    QStringList todos;
    for (const QString& c : chaves) {
        QStringList a, b;
        for (const QJsonObject& r : nus)
            a << fmt(num(r, c), 0);
        for (const QJsonObject& r : motores)
            b << fmt(num(r, c), 0);
        // Dropping the last three characters takes the "_ms" off the key, so "prompt_ms" is shown
        // as "prompt". A key without that ending would lose part of its name.
        todos << u"%1: bare %2, engine %3"_s.arg(c.chopped(3), a.join(u'/'), b.join(u'/'));
    }
    dizer(u"\nAll runs (ms): "_s + todos.join(u"; "_s) + u"\n"_s);
    verificar(med(motores, u"fechar_ms"_s) <= 1.2 * med(nus, u"fechar_ms"_s),
              u"fechar ≤ 1.2 × the bare driver's close"_s,
              fmt(med(motores, u"fechar_ms"_s) / med(nus, u"fechar_ms"_s), 2) + u"×"_s);
}

// Takes the list by value, so sorting it leaves the caller's order alone. An empty list gives -1,
// which no duration can be; an even count gives the upper of the two middle values.
double mediana(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

// An absent key gives an empty list, which grupo5 treats as a failure.
QList<double> lista(const QJsonObject& r, const QString& chave) {
    QList<double> v;
    for (const QJsonValue& x : r.value(chave).toArray())
        v << x.toDouble();
    return v;
}

void grupo5(int vezes) {
    dizer(
        u"## 5. Start to the first painted home screen, signed in through the fake service with three projects (offscreen platform; %1 runs each, alternating)\n"_s
            .arg(vezes));
    // A single child does the whole group: it gets the number of runs and returns one list of
    // times for each kind of window. The other groups that repeat a case start a new child for
    // each run.
    const QJsonObject r =
        emProcessoProprio({u"--caso"_s, u"partida"_s, u"--vezes"_s, QString::number(vezes)});
    const QList<double> vazia = lista(r, u"vazia_ms"_s), rotulo = lista(r, u"rotulo_ms"_s),
                        lancador = lista(r, u"lancador_ms"_s);
    // A list fails if it is empty or if even one of its times is negative, the sign of a window
    // that was not painted. A single bad start thus fails the group and does not pull down the
    // fastest time.
    const auto falhou = [](const QList<double>& v) {
        return v.isEmpty() || *std::min_element(v.cbegin(), v.cend()) < 0;
    };
    if (r.contains("erro"_L1) || falhou(vazia) || falhou(rotulo) || falhou(lancador)) {
        // The default text serves the case in which the child ended well but one of its lists
        // failed the test above.
        const QString porque = r.value("erro"_L1).toString(u"a window was not painted"_s);
        dizer(u"failed: "_s + porque + u'\n');
        verificar(false, u"the launcher paints its home screen"_s, porque.left(200));
        return;
    }
    // Needs a list with at least one time, which the test above has made sure of.
    const auto menorDe = [](const QList<double>& v) {
        return *std::min_element(v.cbegin(), v.cend());
    };
    // The ratios divide by the window with one label and not by the empty one, so the launcher is
    // compared with a window that also has to load a font and paint text.
    const double base = menorDe(rotulo);
    dizer(linhaDeTabela({QString(), u"fastest ms"_s, u"median ms"_s, u"fastest ÷ label window"_s}));
    dizer(separador(4));
    const auto linha = [&](const QString& nome, const QList<double>& v) {
        dizer(linhaDeTabela(
            {nome, fmt(menorDe(v), 0), fmt(mediana(v), 0), fmt(menorDe(v) / base, 2)}));
    };
    linha(u"empty Qt window (first window shown)"_s, vazia);
    linha(u"one label in a bundled font (first label painted)"_s, rotulo);
    linha(u"launcher (first home screen painted)"_s, lancador);
    dizer(QString());
    // Compares the fastest starts, since other work on the machine can only add time: 260 ms
    // against 200 ms is 1.30 and still meets the target.
    verificar(menorDe(lancador) <= 1.3 * base,
              u"launcher to its home screen ≤ 1.3 × a window painting one label (fastest runs)"_s,
              fmt(menorDe(lancador) / base, 2) + u"×"_s);
}

void grupo9(int vezes) {
    // Seconds, sent to the child as they are. They set the length of the group: a run takes at
    // least 10 + 30 = 40 s, so three modes of three runs need 360 s or more.
    const int espera = 10, medida = 30;
    dizer(
        u"## 9. Idle: the launcher on its home screen, %1 s after it was painted, measured for %2 s: shown at 1200 × 800, at the minimum 960 × 640 and minimized (of %3 runs each, the one with the least CPU; per minute)\n"_s
            .arg(espera)
            .arg(medida)
            .arg(vezes));
    struct Estado {
        QString nome;
        QJsonObject r;
    };
    QList<Estado> estados;
    // The name for the tables and the value sent as `--modo`. The order matters: the targets at
    // the end read the shown window at index 0 and the minimized one at index 2.
    const QList<std::pair<QString, QString>> modos{{u"shown"_s, u"mostrada"_s},
                                                   {u"shown at 960 × 640"_s, u"minima"_s},
                                                   {u"minimized"_s, u"minimizada"_s}};
    for (const auto& [nome, modo] : modos) {
        const QStringList args{u"--caso"_s,   u"ocioso"_s,
                               u"--espera"_s, QString::number(espera),
                               u"--medida"_s, QString::number(medida),
                               u"--modo"_s,   modo};
        estados.append(
            {nome, menor(
                       vezes, [&] { return emProcessoProprio(args); }, u"cpu_ms_por_minuto"_s)});
    }
    // Looks at the modes before a table is begun, so one that failed ends the group with a single
    // message.
    for (const Estado& e : std::as_const(estados))
        if (e.r.contains("erro"_L1)) {
            dizer(u"failed: "_s + e.r.value("erro"_L1).toString() + u'\n');
            verificar(false, u"the idle launcher is measured"_s,
                      e.r.value("erro"_L1).toString().left(200));
            return;
        }
    dizer(
        linhaDeTabela({u"home screen"_s, u"own timer events"_s, u"of them animation frames"_s,
                       u"context switches (all threads)"_s, u"CPU ms"_s, u"animations running"_s}));
    dizer(separador(6));
    // Qt's default animation driver ticks by a timer, so the timer events counted under its class
    // name are the animation frames. With no such entry nothing was animated, and the figure is 0.
    const auto quadros = [](const QJsonObject& r) {
        return r.value("timers"_L1).toObject().value("QDefaultAnimationDriver"_L1).toDouble();
    };
    for (const Estado& e : std::as_const(estados))
        dizer(linhaDeTabela({e.nome, fmt(num(e.r, u"timers_por_minuto"_s)), fmt(quadros(e.r)),
                             fmt(num(e.r, u"trocas_por_minuto"_s), 0),
                             fmt(num(e.r, u"cpu_ms_por_minuto"_s), 1),
                             QString::number(e.r.value("animacoes"_L1).toArray().size())}));
    for (const Estado& e : std::as_const(estados)) {
        dizer(u"\n%1: timer events a minute by receiver (class < parents):\n"_s.arg(e.nome));
        // The keys name the receiver and its parents, and the values are already rates per minute.
        // The function `quem` further down compares these same texts.
        const QJsonObject timers = e.r.value("timers"_L1).toObject();
        for (auto it = timers.constBegin(); it != timers.constEnd(); ++it)
            dizer(u"- "_s + it.key() + u": "_s + fmt(it.value().toDouble()));
        // The child lists one name per running animation, with repeats. Counting them here turns
        // two of A and one of B into "2 × A" and "1 × B".
        QMap<QString, int> animacoes;
        for (const QJsonValue& a : e.r.value("animacoes"_L1).toArray())
            animacoes[a.toString()] += 1;
        for (auto it = animacoes.cbegin(); it != animacoes.cend(); ++it)
            dizer(u"- running: %1 × %2"_s.arg(it.value()).arg(it.key()));
        QStringList pintura;
        const QJsonObject p = e.r.value("pintura_mpx_por_minuto"_L1).toObject();
        for (auto it = p.constBegin(); it != p.constEnd(); ++it)
            pintura << u"%1 %2"_s.arg(it.key(), fmt(it.value().toDouble()));
        // The line is left out where the child reports no painting.
        if (!pintura.isEmpty())
            dizer(u"- painted, megapixels a minute: "_s + pintura.join(u", "_s));
    }
    dizer(QString());
    // Who asks for each timer the probe saw; the rest are not asked for.
    const auto quem = [](const QString& receptor) -> QString {
        // Most receivers are matched by their whole text, so a timer of another interval or with
        // another parent is not covered by them. The art and the orb are matched by the start of
        // the text, which lets their further parents vary.
        if (receptor == u"QDefaultAnimationDriver"_s)
            return u"animation frames (the skill cards' art and the assistant's orb are animated while in sight)"_s;
        if (receptor.startsWith(u"LacoEmVista < ArteDaHabilidade"_s) ||
            receptor.startsWith(u"LacoEmVista < OrbeDoOrvi"_s))
            return u"frames of the skill cards' art and the assistant's orb (10 a second while in sight)"_s;
        if (receptor == u"QTimer (6000 ms)"_s)
            return u"the side bar's browser card asks the bridge every 6 s while shown"_s;
        if (receptor == u"QTimer (30000 ms) < QApplication"_s)
            return u"analytics sends its queue every 30 s"_s;
        if (receptor == u"QPMCache"_s)
            return u"Qt's pixmap cache ages its entries every 30 s while it holds some"_s;
        // An empty answer means nobody is known to ask for this timer, and it makes the target on
        // unasked timers fail. A new timer that is wanted while idle needs its reason added above.
        return {};
    };
    // A receiver can appear in more than one mode. These lists make sure it is explained, or
    // reported as unasked, once.
    QStringList vistos, soltos;
    for (const Estado& e : std::as_const(estados)) {
        const QJsonObject timers = e.r.value("timers"_L1).toObject();
        for (auto it = timers.constBegin(); it != timers.constEnd(); ++it) {
            const QString porque = quem(it.key());
            if (porque.isEmpty()) {
                if (!soltos.contains(it.key()))
                    soltos << it.key();
            } else if (!vistos.contains(it.key())) {
                vistos << it.key();
                dizer(u"- asked for: %1: %2"_s.arg(it.key(), porque));
            }
        }
    }
    dizer(QString());
    // The third entry of `modos`. The reference stays good because the list is not changed after
    // this point.
    const QJsonObject& minimizada = estados.at(2).r;
    // Asks for both signs, as they tell different things: no frame ticked during the measure, and
    // no animation was listed as running.
    verificar(quadros(minimizada) == 0 && minimizada.value("animacoes"_L1).toArray().isEmpty(),
              u"minimized: no animation runs (the effects stop when not visible)"_s,
              u"%1 animation frames a minute, %2 animations"_s.arg(
                  fmt(quadros(minimizada)),
                  QString::number(minimizada.value("animacoes"_L1).toArray().size())));
    verificar(soltos.isEmpty(), u"idle: no timer fires that nothing asks for"_s,
              soltos.isEmpty() ? u"none"_s : soltos.join(u", "_s));
    // Stricter than the target before it: here a timer counts against the launcher even when
    // `quem` has a reason for it.
    verificar(num(minimizada, u"timers_por_minuto"_s) == 0,
              u"minimized and idle: no own timer fires at all"_s,
              fmt(num(minimizada, u"timers_por_minuto"_s)) + u" a minute"_s);
    const double mostrada = num(estados.at(0).r, u"cpu_ms_por_minuto"_s);
    // 3000 ms of CPU in 60,000 ms is 5 % of one core.
    verificar(mostrada <= 3000, u"idle, home screen shown at 1200 × 800: ≤ 3 s of CPU a minute"_s,
              fmt(mostrada / 1000, 2) + u" s"_s);
}

// One size of the character's frame, timed by bench_orvi in a process of its own: its
// figures, or {"erro": ...}.
QJsonObject quadroDoOrvi(int largura, int altura, double razao, int vezes) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    p.setProcessEnvironment(env);
    // This is a program other than this one, whose path is fixed when the benchmark is built. Its
    // arguments have no names, so their order counts: frames, width, height, ratio.
    p.start(QStringLiteral(TOLVENDO_BENCH_ORVI), {QString::number(vezes), QString::number(largura),
                                                  QString::number(altura), QString::number(razao)});
    if (!p.waitForFinished(10 * 60 * 1000))
        p.kill();
    p.waitForFinished();
    const QList<QByteArray> linhas = p.readAllStandardOutput().trimmed().split('\n');
    // No mark is used here: the figures are the last line printed. Trimming first removes the
    // final line end, without which the last piece would be empty. A split gives at least one
    // piece, so this also holds when nothing was printed.
    const QJsonObject r = QJsonDocument::fromJson(linhas.last()).object();
    // An empty object stands for each way of getting no figures: the program did not start, was
    // stopped, or ended with a line that is not a JSON object.
    if (r.isEmpty())
        return {{u"erro"_s, u"bench_orvi ended without figures (code %1): %2"_s.arg(
                                QString::number(p.exitCode()),
                                QString::fromUtf8(p.readAllStandardError().right(2000)))}};
    return r;
}

void grupo6(int vezes) {
    // A frame is short: many runs, of which the fastest is the least disturbed.
    const int runs = 100 * vezes;
    dizer(
        u"## 6. The character's frame, speaking, 4 s into its motion (%1 frames each; bare: clearing the frame only)\n"_s
            .arg(runs));
    // The time one frame may take at 60 a second, 16.67 ms.
    constexpr double orcamento = 1000.0 / 60;
    dizer(linhaDeTabela({u"view (logical px)"_s, u"device px"_s, u"bare median ms"_s,
                         u"frame median ms"_s, u"frame fastest ms"_s, u"fastest ÷ 16.7 ms"_s}));
    dizer(separador(6));
    // The size in logical pixels, and how many device pixels go to one of them along each side.
    struct Tamanho {
        int largura, altura;
        double razao;
    };
    // The first and last sizes are the same view, but ratio 2 has four times the pixels: 1600 ×
    // 1200 = 1,920,000 against 480,000. That separates the cost of pixels from the cost of the
    // drawing itself.
    for (const Tamanho t : {Tamanho{800, 600, 1}, Tamanho{1920, 1080, 1}, Tamanho{800, 600, 2}}) {
        const QString nome = u"%1 × %2%3"_s.arg(t.largura).arg(t.altura).arg(
            t.razao == 1 ? QString() : u", ratio %1"_s.arg(t.razao));
        const QJsonObject r = quadroDoOrvi(t.largura, t.altura, t.razao, runs);
        // A size that fails takes a short row and a missed target, and the other sizes are still
        // timed.
        if (r.contains("erro"_L1)) {
            dizer(linhaDeTabela({nome, r.value("erro"_L1).toString()}));
            verificar(false, u"the character's frame is timed"_s, nome);
            continue;
        }
        const double rapido = num(r, u"quadro_min_ms"_s);
        dizer(linhaDeTabela({nome,
                             u"%1 × %2"_s.arg(std::lround(t.largura * t.razao))
                                 .arg(std::lround(t.altura * t.razao)),
                             fmt(num(r, u"base_ms"_s), 2), fmt(num(r, u"quadro_ms"_s), 2),
                             fmt(rapido, 2), fmt(rapido / orcamento, 2)}));
        // The target is set for this one size: half the budget is 8.33 ms, which leaves the rest
        // of the frame to other work.
        if (t.largura == 1920 && t.razao == 1)
            verificar(
                rapido <= orcamento / 2,
                u"the character's 1920 × 1080 frame ≤ half the 16.7 ms budget (fastest run)"_s,
                fmt(rapido, 2) + u" ms"_s);
    }
    dizer(QString());
}

void grupo7(int vezes) {
    const int projetos = 200;
    // Notifications inside one child, 60 when `vezes` is 3. The child works out the percentiles
    // itself, so the parent starts it once.
    const int avisos = 20 * vezes;
    dizer(
        u"## 7. The stores screen with %1 projects whose folders exist (%2 notifications; offscreen)\n"_s
            .arg(projetos)
            .arg(avisos));
    const QJsonObject r =
        emProcessoProprio({u"--caso"_s, u"tela-lojas"_s, u"--projetos"_s, QString::number(projetos),
                           u"--vezes"_s, QString::number(avisos)});
    if (r.contains("erro"_L1)) {
        dizer(u"failed: "_s + r.value("erro"_L1).toString() + u'\n');
        verificar(false, u"the stores screen is measured"_s,
                  r.value("erro"_L1).toString().left(200));
        return;
    }
    // Two sets of times from the same run: the notification and, as its base, the look-ups it
    // cannot do without.
    const QJsonObject aviso = r.value("aviso"_L1).toObject();
    const QJsonObject consultas = r.value("consultas"_L1).toObject();
    dizer(linhaDeTabela({QString(), u"p50 ms"_s, u"p99 ms"_s, u"max ms"_s}));
    dizer(separador(4));
    dizer(linhaDeTabela({u"look-ups alone (package and bundle of every project)"_s,
                         fmt(num(consultas, u"p50_ms"_s), 2), fmt(num(consultas, u"p99_ms"_s), 2),
                         fmt(num(consultas, u"max_ms"_s), 2)}));
    dizer(linhaDeTabela({u"one list notification (rows made, laid out, painted)"_s,
                         fmt(num(aviso, u"p50_ms"_s), 2), fmt(num(aviso, u"p99_ms"_s), 2),
                         fmt(num(aviso, u"max_ms"_s), 2)}));
    dizer(linhaDeTabela({u"notification ÷ look-ups (p50)"_s,
                         fmt(num(aviso, u"p50_ms"_s) / num(consultas, u"p50_ms"_s), 2), QString(),
                         QString()}));
    dizer(u"\nRows shown: %1.\n"_s.arg(QString::number(num(r, u"linhas"_s))));
    // The median notification against the median look-up. With 3 ms and 2 ms the ratio is 1.50,
    // meaning that making, laying out and painting the rows adds half as much again.
    const double razao = num(aviso, u"p50_ms"_s) / num(consultas, u"p50_ms"_s);
    verificar(razao <= 2, u"stores screen: one notification ≤ 2 × the look-ups (p50)"_s,
              fmt(razao, 2) + u"×"_s);
}

void grupo8(int vezes) {
    dizer(
        u"## 8. The conversation tab shown offscreen while its job streams the turn (of %1 runs each, the one with the least CPU)\n"_s
            .arg(vezes));
    const int n = 10000;
    // Like fluxo but for the tab, with the same number of runs at each size: small turns are not
    // repeated more often here.
    const auto aba = [&](int pedacos) {
        return menor(
            vezes,
            [&] {
                return emProcessoProprio(
                    {u"--caso"_s, u"aba-conversa"_s, u"--pedacos"_s, QString::number(pedacos)});
            },
            u"cpu_ms"_s);
    };
    // The base of this group is the engine alone and not the bare reader. The heading is shared
    // with the first groups, so its two "× bare" columns here hold ratios to the engine.
    const QJsonObject motor = fluxo(u"motor"_s, n, vezes);
    const QJsonObject tela = aba(n);
    if (tela.contains("erro"_L1)) {
        dizer(u"failed: "_s + tela.value("erro"_L1).toString() + u'\n');
        verificar(false, u"the conversation tab is measured"_s,
                  tela.value("erro"_L1).toString().left(200));
        return;
    }
    dizer(cabecalhoDoFluxo());
    dizer(linhaDoFluxo(u"engine alone"_s, motor, motor));
    dizer(linhaDoFluxo(u"job + conversation tab (laid out, painted)"_s, tela, motor));
    dizer(u"\nTab updates: %1 screen notifications; messages shown: %2.\n"_s.arg(
        QString::number(num(tela, u"avisos_de_tela"_s)),
        QString::number(num(tela, u"mensagens"_s))));
    const double p99 = num(tela.value("atraso"_L1).toObject(), u"p99_ms"_s);
    verificar(p99 < 16, u"lateness p99 < 16 ms with the conversation tab"_s,
              fmt(p99, 2) + u" ms"_s);
    // Here an absent key counts as a failure, the opposite of the test in group 2: the tab must
    // state that its reply ended clean.
    if (!tela.value("limpa_ok"_L1).toBool())
        verificar(false, u"the tab's turn ends with a clean reply"_s, u"a mark or an error"_s);

    dizer(linhaDeTabela({u"chunks"_s, u"engine µs/chunk"_s, u"tab µs/chunk"_s, u"tab × engine"_s}));
    dizer(separador(4));
    // Chunk count to µs per chunk: index 0 is the engine and 1 the tab.
    QMap<int, std::array<double, 2>> porPedaco;
    for (int k : {1000, 10000}) {
        const QJsonObject m = k == n ? motor : fluxo(u"motor"_s, k, vezes);
        const QJsonObject a = k == n ? tela : aba(k);
        const std::array<double, 2> us{num(m, u"cpu_ms"_s) * 1000 / k,
                                       num(a, u"cpu_ms"_s) * 1000 / k};
        porPedaco.insert(k, us);
        dizer(linhaDeTabela(
            {QString::number(k), fmt(us[0], 2), fmt(us[1], 2), fmt(us[1] / us[0], 2)}));
    }
    // Growth of the tab's cost per chunk over ten times the length; 30 µs at 1000 and 36 µs at
    // 10,000 give 1.20.
    const double subida = porPedaco[10000][1] / porPedaco[1000][1];
    dizer(linhaDeTabela({u"10k ÷ 1k"_s, fmt(porPedaco[10000][0] / porPedaco[1000][0], 2),
                         fmt(subida, 2), QString()}));
    verificar(subida <= 1.5, u"tab cost per chunk flat within 1.5× from 1k to 10k"_s,
              fmt(subida, 2) + u"×"_s);
    dizer(QString());
}

void grupo10(int vezes) {
    dizer(
        u"## 10. A stored conversation opened in the conversation tab (offscreen, 1280 × 900; of %1 runs each, the one with the fastest first paint)\n"_s
            .arg(vezes));
    // The most scroll steps a child may take. The conversation may end sooner, so the table shows
    // the steps really done.
    const int passos = 300;
    // Sorted by the number of messages, so the rows come out as 10, 100 and 1000 in whatever order
    // they were measured.
    QMap<int, QJsonObject> por;
    for (int n : {10, 100, 1000}) {
        const QJsonObject r = menor(
            vezes,
            [&] {
                return emProcessoProprio({u"--caso"_s, u"conversa-longa"_s, u"--mensagens"_s,
                                          QString::number(n), u"--passos"_s,
                                          QString::number(passos)});
            },
            u"primeira_pintura_ms"_s);
        // One failed size ends the group before its table, because the targets need both the
        // shortest and the longest conversation.
        if (r.contains("erro"_L1)) {
            dizer(u"failed: "_s + r.value("erro"_L1).toString() + u'\n');
            verificar(false, u"the long conversation is measured"_s,
                      r.value("erro"_L1).toString().left(200));
            return;
        }
        por.insert(n, r);
    }
    dizer(linhaDeTabela({u"messages"_s, u"first paint ms"_s, u"× 10 messages"_s, u"peak MB"_s,
                         u"rise MB"_s, u"rise kB per message"_s, u"scroll p50 ms"_s,
                         u"scroll p99 ms"_s, u"scroll max ms"_s, u"steps"_s}));
    dizer(separador(10));
    const double base = num(por[10], u"primeira_pintura_ms"_s);
    // Memory rise in kB per message: 50 MB over 1000 messages is 50 × 1024 / 1000 = 51.2 kB.
    const auto porMensagem = [&](int n) { return num(por[n], u"subida_mb"_s) * 1024 / n; };
    for (auto it = por.cbegin(); it != por.cend(); ++it) {
        const QJsonObject& r = it.value();
        const QJsonObject rol = r.value("rolagem"_L1).toObject();
        dizer(linhaDeTabela({QString::number(it.key()), fmt(num(r, u"primeira_pintura_ms"_s)),
                             fmt(num(r, u"primeira_pintura_ms"_s) / base, 2),
                             fmt(num(r, u"pico_mb"_s)), fmt(num(r, u"subida_mb"_s)),
                             fmt(porMensagem(it.key())), fmt(num(rol, u"p50_ms"_s), 2),
                             fmt(num(rol, u"p99_ms"_s), 2), fmt(num(rol, u"max_ms"_s), 2),
                             QString::number(num(rol, u"passos"_s))}));
    }
    dizer(
        u"\nScroll steps: up to %1 steps of 120 px from the newest end, each laid out and painted."_s
            .arg(passos) +
        u'\n');
    // The conversation is 100 times longer, so staying within 2 × requires that the first paint
    // does not do work for each message.
    const double vezesDez = num(por[1000], u"primeira_pintura_ms"_s) / base;
    verificar(vezesDez <= 2, u"first paint of 1000 messages ≤ 2 × that of 10"_s,
              fmt(vezesDez, 2) + u"×"_s);
    const double p99 = num(por[1000].value("rolagem"_L1).toObject(), u"p99_ms"_s);
    verificar(p99 < 8, u"a scroll step's p99 < 8 ms with 1000 messages"_s, fmt(p99, 2) + u" ms"_s);
    // Returning to the tab is held against the first paint of the 10-message conversation, a bar
    // that does not rise with the length.
    const double volta = num(por[1000], u"volta_ms"_s);
    verificar(volta <= base, u"back to the tab of 1000 messages ≤ first paint of 10"_s,
              fmt(volta, 2) + u" ms"_s);
    // Near 1 when memory grows in step with the messages, and below 1 when a fixed part is spread
    // over more of them: 40.96 kB at 1000 against 51.2 kB at 100 gives 0.80. The floor of 1e-9
    // avoids a division by zero when the shorter conversation shows no rise.
    const double linear = porMensagem(1000) / std::max(porMensagem(100), 1e-9);
    verificar(linear <= 1.5,
              u"memory rise linear: per message at 1000 ≤ 1.5 × per message at 100"_s,
              fmt(linear, 2) + u"×"_s);
}

void grupo11(int vezes) {
    dizer(
        u"## 11. Long lists shown offscreen at 1280 × 900: the projects screen and the side bar over a project list, the usage screen over a statement (of %1 runs each, the one with the fastest first paint)\n"_s
            .arg(vezes));
    const int passos = 100;
    dizer(linhaDeTabela({u"list"_s, u"items"_s, u"first paint ms"_s, u"× 100 items"_s,
                         u"longest block ms"_s, u"rise MB"_s, u"views made"_s, u"scroll p50 ms"_s,
                         u"scroll p99 ms"_s}));
    dizer(separador(9));
    // The name shown in the table and the value sent as `--onde`, which the tests in the loop
    // compare again.
    const QList<std::pair<QString, QString>> listas{{u"projects screen"_s, u"projetos"_s},
                                                    {u"side bar"_s, u"lateral"_s},
                                                    {u"usage statement"_s, u"extrato"_s}};
    // Kept until the table is complete, since a paragraph between two rows would cut it in two.
    QString nota;
    for (const auto& [nome, onde] : listas) {
        QMap<int, QJsonObject> por;
        for (int n : {100, 10000}) {
            const QJsonObject r = menor(
                vezes,
                [&] {
                    return emProcessoProprio({u"--caso"_s, u"lista-longa"_s, u"--onde"_s, onde,
                                              u"--itens"_s, QString::number(n), u"--passos"_s,
                                              QString::number(passos)});
                },
                u"primeira_pintura_ms"_s);
            if (r.contains("erro"_L1)) {
                dizer(linhaDeTabela({nome, QString::number(n), r.value("erro"_L1).toString()}));
                verificar(false, nome + u" is measured"_s, r.value("erro"_L1).toString().left(200));
                break;
            }
            por.insert(n, r);
        }
        // A size that failed has left the inner loop, so fewer than two results are here and no
        // ratio can be made. That list is skipped and the next one still runs.
        if (por.size() < 2)
            continue;
        const double base = num(por[100], u"primeira_pintura_ms"_s);
        for (auto it = por.cbegin(); it != por.cend(); ++it) {
            const QJsonObject& r = it.value();
            const QJsonObject rol = r.value("rolagem"_L1).toObject();
            dizer(linhaDeTabela({nome, QString::number(it.key()),
                                 fmt(num(r, u"primeira_pintura_ms"_s)),
                                 fmt(num(r, u"primeira_pintura_ms"_s) / base, 2),
                                 fmt(num(r, u"bloco_max_ms"_s)), fmt(num(r, u"subida_mb"_s)),
                                 QString::number(num(r, u"feitas"_s)),
                                 fmt(num(rol, u"p50_ms"_s), 2), fmt(num(rol, u"p99_ms"_s), 2)}));
        }
        // The statement is first fetched from the fake service, so part of its first paint is
        // loading. The note gives that part apart from the rest.
        if (onde == u"extrato"_s)
            nota = (u"\nOf the usage screen's first paint, until the statement's rows were read (the fake service in the same process, the transfer and the reading): %1 ms with 100 rows, %2 ms with 10000.\n"_s
                        .arg(fmt(num(por[100], u"carga_ms"_s)), fmt(num(por[10000], u"carga_ms"_s))));
        // 100 times the items may take at most 3 times as long to the first paint, which a list
        // that made a view for each item would hardly keep.
        const double vezes100 = num(por[10000], u"primeira_pintura_ms"_s) / base;
        verificar(vezes100 <= 3, u"%1: first paint of 10000 items ≤ 3 × that of 100"_s.arg(nome),
                  fmt(vezes100, 2) + u"×"_s);
        if (onde == u"projetos"_s) {
            // As smooth as the conversation: a step within a frame, at either size.
            const double pior = std::max(num(por[100].value("rolagem"_L1).toObject(), u"p99_ms"_s),
                                         num(por[10000].value("rolagem"_L1).toObject(), u"p99_ms"_s));
            // Judges the worse of the two sizes, so a good figure at one cannot cover a bad one at
            // the other.
            verificar(pior < 16, u"projects screen: scroll step p99 < 16 ms"_s,
                      fmt(pior, 2) + u" ms"_s);
        }
    }
    if (!nota.isEmpty())
        dizer(nota);
    dizer(
        u"\nScroll steps: up to %1 steps of 120 px down, each laid out and painted; the longest block is the longest stretch without a return to the event loop, on the way to the first paint or while scrolling."_s
            .arg(passos) +
        u'\n');
}

QString maquina() {
    QFile f(u"/proc/cpuinfo"_s);
    QString modelo;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("model name")) {
                // The kernel repeats this line for each logical processor, so the first is enough.
                // The name is what follows the colon; if there is no such line it stays empty.
                modelo = QString::fromUtf8(l.mid(l.indexOf(':') + 1)).trimmed();
                break;
            }
    // The figures depend on what else the machine does: its load is part of them.
    QFile carga(u"/proc/loadavg"_s);
    // The file begins with the averages over 1, 5 and 15 minutes, followed by other fields. From
    // "0.52 0.58 0.59 1/467 12345" this keeps "0.52 0.58 0.59". A question mark stands in where it
    // cannot be read.
    const QString media = carga.open(QIODevice::ReadOnly)
                              ? QString::fromLatin1(carga.readAll()).section(u' ', 0, 2)
                              : u"?"_s;
    return u"%1, %2 cores, Qt %3, load average %4"_s.arg(modelo)
        .arg(QThread::idealThreadCount())
        .arg(QString::fromLatin1(qVersion()), media);
}

void grupo12(int vezes) {
    dizer(
        u"## 12. One long message opened offscreen at 1280 × 900 in a scroll area: a reply of 10 kB, 2 MB and 20 MB, a step list of 100 and 20,000 steps (of %1 runs each, the one with the fastest first paint)\n"_s
            .arg(vezes));
    // What one message is made of: the length of its text and its number of steps, 0 for a plain
    // reply.
    struct Caso {
        QString nome;
        qsizetype bytes;
        int passos;
    };
    // The step lists carry a text of just 200 bytes, so their cost comes from the steps. The names
    // are also the keys by which the targets below find their results; a name changed here must be
    // changed there, or the look-up gives an empty object.
    const QList<Caso> casos{{u"reply 10 kB"_s, 10 * 1024, 0},
                            {u"reply 2 MB"_s, 2 * 1024 * 1024, 0},
                            {u"reply 20 MB"_s, 20 * 1024 * 1024, 0},
                            {u"100 steps"_s, 200, 100},
                            {u"20,000 steps"_s, 200, 20000}};
    QMap<QString, QJsonObject> por;
    dizer(linhaDeTabela({u"message"_s, u"first paint ms"_s, u"longest block ms"_s,
                         u"longest block CPU ms"_s, u"scroll max ms"_s, u"resize max ms"_s,
                         u"rise MB"_s, u"rise ÷ text size"_s}));
    dizer(separador(8));
    for (const Caso& c : casos) {
        const QJsonObject r = menor(
            vezes,
            [&] {
                return emProcessoProprio({u"--caso"_s, u"resposta-longa"_s, u"--bytes"_s,
                                          QString::number(c.bytes), u"--passos"_s,
                                          QString::number(c.passos)});
            },
            u"primeira_pintura_ms"_s);
        if (r.contains("erro"_L1)) {
            dizer(u"failed: "_s + r.value("erro"_L1).toString() + u'\n');
            verificar(false, u"the long message is measured"_s,
                      r.value("erro"_L1).toString().left(200));
            return;
        }
        por.insert(c.nome, r);
        // The text is held as UTF-16: twice its characters in bytes.
        const double texto = num(r, u"bytes"_s) * 2 / (1024 * 1024);
        // The last column divides the rise by the size of the text in memory: a 20 MB reply of
        // plain characters takes 40 MB, so a rise of 60 MB shows 1.50. Step lists show a dash, as
        // their text is too small for the ratio to tell anything.
        dizer(linhaDeTabela({c.nome, fmt(num(r, u"primeira_pintura_ms"_s), 2),
                             fmt(num(r, u"mais_longo_ms"_s), 2),
                             fmt(num(r, u"mais_longo_cpu_ms"_s), 2),
                             fmt(num(r, u"rolagem_max_ms"_s), 2),
                             fmt(num(r, u"redimensionar_max_ms"_s), 2),
                             fmt(num(r, u"subida_mb"_s)),
                             c.passos ? u"-"_s : fmt(num(r, u"subida_mb"_s) / texto, 2)}));
    }
    dizer(u"\nScroll: up to 200 steps of 120 px down through the message; resize: to 1000 px wide "
          u"and back, each laid out and painted. A block is one pass of the event loop; its CPU "
          u"is the longest pass's CPU time on the main thread (the wall time also counts waits "
          u"for a core on a loaded machine).\n"_s);
    const double pequena = num(por[u"reply 10 kB"_s], u"primeira_pintura_ms"_s);
    const double grande = num(por[u"reply 20 MB"_s], u"primeira_pintura_ms"_s);
    verificar(grande <= 3 * pequena, u"first paint of a 20 MB reply ≤ 3 × that of a 10 kB one"_s,
              fmt(grande / pequena, 2) + u"×"_s);
    const double bloco = num(por[u"reply 20 MB"_s], u"mais_longo_ms"_s);
    verificar(bloco < 50, u"longest block with a 20 MB reply < 50 ms"_s, fmt(bloco, 2) + u" ms"_s);
    // Divides by the reply's own size and not by its UTF-16 size as the table does, so the figure
    // is twice the table's: a rise of 60 MB for 20 MB is 3.00 here.
    const double subida = num(por[u"reply 20 MB"_s], u"subida_mb"_s) /
                          (num(por[u"reply 20 MB"_s], u"bytes"_s) / (1024 * 1024));
    verificar(subida <= 10, u"memory rise of a 20 MB reply ≤ 10 × its size"_s,
              fmt(subida, 2) + u"×"_s);
    const double cem = num(por[u"100 steps"_s], u"primeira_pintura_ms"_s);
    // 200 times as many steps as in the short list, held to the same factor of 3 as the replies.
    const double vinteMil = num(por[u"20,000 steps"_s], u"primeira_pintura_ms"_s);
    verificar(vinteMil <= 3 * cem, u"first paint of 20,000 steps ≤ 3 × that of 100"_s,
              fmt(vinteMil / cem, 2) + u"×"_s);
}

void grupo13(int vezes) {
    dizer(
        u"## 13. A build turn's sync of a 200 MB project (55 MB of sources, 145 MB of dependencies left out of the zip) to the fake service in the same process (of %1 runs, the one with the least lateness)\n"_s
            .arg(vezes));
    // Chosen by the largest delay, which the child also gives at the top level because menor does
    // not look into the nested "atraso".
    const QJsonObject r = menor(
        vezes,
        [&] {
            // Megabytes of sources and of dependencies. They add up to the 200 MB of the heading,
            // which repeats these numbers in words and must be changed with them.
            return emProcessoProprio({u"--caso"_s, u"sinc-grande"_s, u"--fonte"_s, u"55"_s,
                                      u"--dependencias"_s, u"145"_s});
        },
        u"atraso_max_ms"_s);
    if (r.contains("erro"_L1)) {
        dizer(u"failed: "_s + r.value("erro"_L1).toString() + u'\n');
        verificar(false, u"the sync is measured"_s, r.value("erro"_L1).toString().left(200));
        return;
    }
    const QJsonObject a = r.value("atraso"_L1).toObject();
    dizer(linhaDeTabela({u"zip MB"_s, u"sync wall ms"_s, u"late p50 ms"_s, u"late p99 ms"_s,
                         u"late max ms"_s, u"packing on the loop ms"_s}));
    dizer(separador(6));
    // This group gives figures without a limit: a target line appears only when the case fails.
    dizer(linhaDeTabela({fmt(num(r, u"zip_mb"_s)), fmt(num(r, u"parede_ms"_s), 0),
                         fmt(num(a, u"p50_ms"_s), 2), fmt(num(a, u"p99_ms"_s), 2),
                         fmt(num(a, u"max_ms"_s), 2), fmt(num(r, u"no_laco_ms"_s), 0)}));
    dizer(u"\nLateness: a 1 ms precise timer re-armed through the whole sync; its largest delay is "
          u"the longest pass of the event loop. The last column is the packing alone on the loop: "
          u"how long the window would be held without the worker.\n"_s);
}

} // namespace

int main(int argc, char** argv) {
    // Only the screen's case needs widgets; the others keep the bare application object.
    bool comTela = false;
    // Reads the raw arguments because the kind of application object has to be settled before Qt
    // can give its own list. The loop stops one short of the end, as each step also looks at the
    // argument that follows.
    for (int i = 1; i + 1 < argc; ++i)
        comTela = comTela || (qstrcmp(argv[i], "--caso") == 0 &&
                              (qstrcmp(argv[i + 1], "tela-lojas") == 0 ||
                               qstrcmp(argv[i + 1], "aba-conversa") == 0 ||
                               qstrcmp(argv[i + 1], "resposta-longa") == 0 ||
                               qstrcmp(argv[i + 1], "conversa-longa") == 0 ||
                               qstrcmp(argv[i + 1], "lista-longa") == 0));
    // Must come before the application object is made, because QApplication picks its platform
    // while being constructed. This also covers a case started by hand, without the parent's
    // environment.
    if (comTela)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stays alive until main returns. The parent needs it to find its own path and the children
    // need it for their event loop.
    std::unique_ptr<QCoreApplication> app = comTela
                                                ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The argument after `nome`, or `padrao` if the name is absent or is the last one. With
    // "--vezes 5" it gives "5".
    const auto valor = [&](const QString& nome, const QString& padrao) {
        const qsizetype i = args.indexOf(nome);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : padrao;
    };

    // From here to the return the program is a child, and none of the groups run.
    if (const QString caso = valor(u"--caso"_s, {}); !caso.isEmpty()) {
        QJsonObject r;
        // An exception from a case becomes the same "erro" object the parent makes for a child
        // without figures, so both kinds of failure are handled alike.
        try {
            // The groups send these values themselves; the defaults serve a case started by hand.
            // The last branch must stay last, because it takes any name not matched before: those
            // beginning with "agente-" go to the real agent and the others to the streamed turn.
            if (caso == u"sinc-grande"_s)
                r = casoDaSincronizacao(valor(u"--fonte"_s, u"55"_s).toInt(),
                                        valor(u"--dependencias"_s, u"145"_s).toInt());
            else if (caso == u"resposta-longa"_s)
                r = casoDaRespostaLonga(valor(u"--bytes"_s, u"20971520"_s).toLongLong(),
                                        valor(u"--passos"_s, u"0"_s).toInt());
            else if (caso == u"lista-longa"_s)
                r = casoDaListaLonga(valor(u"--onde"_s, u"projetos"_s),
                                     valor(u"--itens"_s, u"10000"_s).toInt(),
                                     valor(u"--passos"_s, u"100"_s).toInt());
            else if (caso == u"conversa-longa"_s)
                r = casoDaConversaLonga(valor(u"--mensagens"_s, u"1000"_s).toInt(),
                                        valor(u"--passos"_s, u"300"_s).toInt());
            else if (caso == u"aba-conversa"_s)
                r = casoDaAbaDeConversa(valor(u"--pedacos"_s, u"10000"_s).toInt());
            else if (caso == u"tela-lojas"_s)
                r = casoDaTelaDeLojas(valor(u"--projetos"_s, u"200"_s).toInt(),
                                      valor(u"--vezes"_s, u"60"_s).toInt());
            else if (caso == u"partida"_s)
                r = casoDaPartida(valor(u"--vezes"_s, u"5"_s).toInt());
            else if (caso == u"ocioso"_s)
                r = casoDoOcioso(valor(u"--espera"_s, u"10"_s).toInt(),
                                 valor(u"--medida"_s, u"30"_s).toInt(), valor(u"--modo"_s, {}));
            else
                r = caso.startsWith(u"agente-"_s)
                        ? casoDoAgente(caso)
                        : casoDeFluxo(caso, valor(u"--pedacos"_s, u"10000"_s).toInt());
        } catch (const std::exception& e) {
            r = {{u"erro"_s, QString::fromUtf8(e.what())}};
        }
        // Printed for failures too, so the parent gets the reason and not just a missing line.
        dizer(prefixoDoResultado +
              QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
        // The exit code is 0 even if the case failed, because the object carries the failure.
        return 0;
    }

    // The list is compared item by item, so "1" does not select group 10. The items must be
    // written without spaces: in "1, 2" the second one is " 2" and selects nothing.
    const QStringList grupos = valor(u"--grupos"_s, u"1,2,3,4,5,6,7,8,9,10,11,12,13"_s).split(u',');
    const int vezes = valor(u"--vezes"_s, u"3"_s).toInt();
    dizer(u"# Tolvendo benchmark, %1\n\n%2\n"_s.arg(
        QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s), maquina()));
    if (grupos.contains(u"1"_s) || grupos.contains(u"2"_s) || grupos.contains(u"3"_s))
        grupos1a3(vezes);
    if (grupos.contains(u"4"_s))
        grupo4(vezes);
    // Starts vary more than this group could judge from three, so it takes at least five runs
    // whatever `--vezes` says.
    if (grupos.contains(u"5"_s))
        grupo5(std::max(vezes, 5));
    if (grupos.contains(u"6"_s))
        grupo6(vezes);
    if (grupos.contains(u"7"_s))
        grupo7(vezes);
    if (grupos.contains(u"8"_s))
        grupo8(vezes);
    if (grupos.contains(u"9"_s))
        grupo9(vezes);
    if (grupos.contains(u"10"_s))
        grupo10(vezes);
    if (grupos.contains(u"11"_s))
        grupo11(vezes);
    if (grupos.contains(u"12"_s))
        grupo12(vezes);
    if (grupos.contains(u"13"_s))
        grupo13(vezes);
    // Has to come after the groups, which fill the list as they go. With a choice of groups, just
    // their targets appear.
    dizer(u"## Targets\n"_s);
    for (const QString& v : verificacoes)
        dizer(v);
    return 0;
}

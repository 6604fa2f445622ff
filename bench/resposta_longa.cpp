// One message of a conversation opened offscreen with a very long reply or a very long step
// list: the time to its first paint, the longest stretch the event loop was held (opening,
// scrolling through it, resizing it), and the memory it took.
#include "casos.h"
#include "medidas.h"

#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/conversa/mensagem_na_conversa.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A reply of about `bytes` characters made of the parts replies have: paragraphs with marks, a
// list, a code block.
QString respostaDe(qsizetype bytes) {
    QString t;
    t.reserve(bytes + 1024);
    for (int i = 0; t.size() < bytes; ++i) {
        t += u"## Parte %1\n\n"_s.arg(i);
        t += u"A tela **%1** agora mostra a data de cada tarefa e o filtro fica no topo, com "
             u"`filtrarPorData` guardando a escolha entre uma abertura e outra.\n\n"_s.arg(i);
        t += u"- a lista ordena por data\n- o filtro abre um menu\n- a escolha fica salva\n\n"_s;
        t += u"```ts\nexport function filtrar%1(itens: Tarefa[]) {\n  return itens.filter((t) "
             u"=> t.feita);\n}\n```\n\n"_s.arg(i);
    }
    return t;
}

QList<Passo> passosDe(int n) {
    QList<Passo> passos;
    passos.reserve(n);
    for (int i = 0; i < n; ++i) {
        Passo p;
        p.tipo = i % 3 == 0   ? TipoPasso::lendo
                 : i % 3 == 1 ? TipoPasso::escrevendo
                              : TipoPasso::comando;
        if (p.tipo == TipoPasso::comando)
            p.texto = u"npm test -- caso%1"_s.arg(i);
        else
            p.arquivo = u"src/telas/tela_%1.tsx"_s.arg(i);
        p.ok = true;
        passos.append(p);
    }
    return passos;
}

qint64 cpuDaLinhaNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The stretches of one case, each run without returning to the loop: the longest is the
// longest the window would have been held. Each pass's CPU time on this thread too: on a loaded
// machine a pass also waits for a core, which the wall time counts and the CPU time does not.
struct TrechosDaResposta {
    double maiorMs = 0;
    double maiorCpuMs = 0;
    double medir(const std::function<void()>& fazer) {
        const qint64 cpu = cpuDaLinhaNs();
        QElapsedTimer t;
        t.start();
        fazer();
        const double ms = t.nsecsElapsed() / 1e6;
        maiorMs = std::max(maiorMs, ms);
        maiorCpuMs = std::max(maiorCpuMs, (cpuDaLinhaNs() - cpu) / 1e6);
        return ms;
    }
    // What follows a change (posted events, layouts, work split across passes), then the
    // frame, each pass timed alone; the sum. Work left for later passes runs in further passes
    // until none is left (at most `passes`), as the event loop would run it.
    double assentar(QWidget& raiz, int passes = 3) {
        double soma = 0;
        for (int i = 0; i < passes; ++i) {
            soma += medir([] {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            });
        }
        soma += medir([&] { raiz.repaint(); });
        return soma;
    }
};

} // namespace

QJsonObject casoDaRespostaLonga(qsizetype bytes, int passos) {
    registrarFontes();
    Mensagem m;
    m.papel = u"ia"_s;
    m.texto = respostaDe(bytes);
    m.passos = passosDe(passos);

    Tema raiz;
    raiz.resize(1280, 900);
    auto* layout = new QVBoxLayout(&raiz);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rolagem = new QScrollArea(&raiz);
    rolagem->setWidgetResizable(true);
    layout->addWidget(rolagem);
    raiz.show();
    TrechosDaResposta trechos;
    trechos.assentar(raiz);
    trechos.maiorMs = 0;

    // From making the view to its first frame; each pass of the event loop on the way timed
    // alone.
    Medida medida;
    medida.comecar();
    QElapsedTimer relogio;
    relogio.start();
    trechos.medir([&] { rolagem->setWidget(new MensagemNaConversa({.mensagem = m})); });
    trechos.assentar(raiz);
    const double primeiraPintura = relogio.nsecsElapsed() / 1e6;
    medida.terminar();

    // Steps of 120 px down through what is shown, each laid out and painted.
    QScrollBar* barra = rolagem->verticalScrollBar();
    QList<double> rolar;
    for (int i = 0; i < 200 && barra->value() < barra->maximum(); ++i)
        rolar << trechos.medir([&] { barra->setValue(barra->value() + 120); }) +
                     trechos.assentar(raiz);
    // The window made narrower and wider again.
    QList<double> redimensionar;
    for (const int largura : {1000, 1280})
        redimensionar << trechos.medir([&] { raiz.resize(largura, 900); }) + trechos.assentar(raiz);
    std::sort(rolar.begin(), rolar.end());

    QJsonObject r = medida.paraJson();
    r.insert(u"primeira_pintura_ms"_s, primeiraPintura);
    r.insert(u"mais_longo_ms"_s, trechos.maiorMs);
    r.insert(u"mais_longo_cpu_ms"_s, trechos.maiorCpuMs);
    r.insert(u"rolagem_max_ms"_s, rolar.isEmpty() ? 0.0 : rolar.last());
    r.insert(u"redimensionar_max_ms"_s,
             *std::max_element(redimensionar.begin(), redimensionar.end()));
    r.insert(u"bytes"_s, double(m.texto.size()));
    r.insert(u"passos"_s, passos);
    return r;
}

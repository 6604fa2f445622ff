// Long lists shown offscreen: the projects screen and the side bar over a project list of many
// entries, and the usage screen over a statement of many rows from the fake service. Each: the
// time from making the view to its first frame, the longest stretch the event loop was held on
// the way or while scrolling, the memory it rose by, and what one scroll step costs.
#include "casos.h"
#include "medidas.h"

#include "base/json_ordenado.h"
#include "base/relogio.h"
#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "nucleo/sessao_app.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "telas/casca/lateral.h"
#include "telas/projetos/tela_projetos.h"
#include "telas/uso/uso.h"
#include "ui/controles/fontes.h"
#include "ui/controles/tema.h"
#include "ui/recados/linha_extrato.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kAgoraLongas = 1'700'000'000;

// The stretches of one case, each run without returning to the loop: the longest is the
// longest the window would have been held.
struct Trechos {
    double maiorMs = 0;
    double medir(const std::function<void()>& fazer) {
        QElapsedTimer t;
        t.start();
        fazer();
        const double ms = t.nsecsElapsed() / 1e6;
        maiorMs = std::max(maiorMs, ms);
        return ms;
    }
    // What follows a change (posted events, layouts, deferred work), then the frame, each
    // pass timed alone; the sum.
    double assentar(QWidget& raiz) {
        double soma = 0;
        for (int i = 0; i < 3; ++i) {
            soma += medir([] {
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            });
        }
        soma += medir([&] { raiz.repaint(); });
        return soma;
    }
};

// Steps of 120 px down the first scroll area under `raiz`, each laid out and painted.
QList<double> rolar(QWidget& raiz, Trechos& trechos, int passos) {
    QList<double> r;
    QAbstractScrollArea* area = nullptr;
    for (auto* a : raiz.findChildren<QAbstractScrollArea*>())
        if (a->verticalScrollBar()->maximum() > 0) {
            area = a;
            break;
        }
    if (!area)
        return r;
    QScrollBar* barra = area->verticalScrollBar();
    for (int i = 0; i < passos && barra->value() < barra->maximum(); ++i)
        r << trechos.medir([&] { barra->setValue(barra->value() + 120); }) + trechos.assentar(raiz);
    return r;
}

// A project list of `n` entries written where the list is read, newest first by their times;
// their folders do not exist (the cards show "not found", and nothing is detected on disk).
void escreverProjetos(int n) {
    JsonOrdenado lista = JsonOrdenado::lista();
    for (int i = 0; i < n; ++i) {
        JsonOrdenado o = JsonOrdenado::objeto();
        o.com(u"id"_s, u"p%1"_s.arg(i))
            .com(u"nome"_s, u"Projeto %1"_s.arg(i))
            .com(u"pasta"_s, QDir::homePath() + u"/projetos/p%1"_s.arg(i))
            .com(u"criado"_s, kAgoraLongas - 100'000 + i)
            .com(u"atualizado"_s, kAgoraLongas - 10 * i)
            .com(u"tipo"_s, i % 2 ? u"web"_s : u"flutter"_s);
        lista.mais(o);
    }
    escreverArquivo(Projetos::arquivoDaLista(), lista.compacto());
}

} // namespace

QJsonObject casoDaListaLonga(const QString& onde, int itens, int passos) {
    AmbienteTeste ambiente;
    registrarFontes();
    Relogio::fixar(QDateTime::fromSecsSinceEpoch(kAgoraLongas));
    std::unique_ptr<ServicoFalso> servico;
    if (onde == u"extrato"_s) {
        servico = std::make_unique<ServicoFalso>();
        servico->imitarServico();
        for (int i = 0; i < itens; ++i)
            servico->dados().extrato
                << QJsonObject{{u"criado"_s, kAgoraLongas - 60 * i},
                               {u"creditos_milli"_s, 1000 + i},
                               {u"origem"_s, u"app"_s},
                               {u"projeto"_s, QJsonObject{{u"nome"_s, u"Projeto %1"_s.arg(i % 50)},
                                                          {u"apagado"_s, i % 7 == 0}}},
                               {u"tok_entrada"_s, 1200 + i},
                               {u"tok_saida"_s, 300}};
        // The reply written once, beforehand: the real service writes it in a process of its
        // own, and this one's writing would count as the screen's.
        QJsonArray itensDoExtrato;
        qint64 soma = 0;
        for (const QJsonObject& l : std::as_const(servico->dados().extrato)) {
            itensDoExtrato.append(l);
            soma += l.value(u"creditos_milli"_s).toInteger();
        }
        servico->rota("GET", u"/api/uso.php?historico=1"_s,
                      RespostaFalsa::json({{u"ok"_s, true},
                                           {u"itens"_s, itensDoExtrato},
                                           {u"paginas"_s, 1},
                                           {u"soma_milli"_s, soma}}));
        servico->usarComoServico();
        aguardar(SessaoApp::eu().entrar(servico->dados().email, servico->dados().senha));
    } else {
        escreverProjetos(itens);
    }
    aguardar(Projetos::eu().carregar());

    Tema raiz;
    raiz.resize(1280, 900);
    auto* layout = new QVBoxLayout(&raiz);
    layout->setContentsMargins(0, 0, 0, 0);
    raiz.show();
    Trechos trechos;
    trechos.assentar(raiz);
    trechos.maiorMs = 0;

    // From making the view to its first frame with the list in it.
    Medida medida;
    medida.comecar();
    QElapsedTimer relogio;
    relogio.start();
    TelaUso* uso = nullptr;
    // Until the statement's rows are read: the fake service (in this process) and the reading.
    double cargaMs = 0;
    trechos.medir([&] {
        if (onde == u"lateral"_s) {
            layout->addWidget(new Lateral, 0, Qt::AlignLeft);
        } else if (onde == u"extrato"_s) {
            uso = new TelaUso;
            layout->addWidget(uso);
        } else {
            layout->addWidget(new TelaProjetos);
        }
    });
    trechos.assentar(raiz);
    if (uso) {
        // The statement comes from the fake service: the loop runs until its rows are there.
        while (!uso->estado().linhas && !uso->estado().erro && relogio.elapsed() < 60'000)
            trechos.medir([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
        if (!uso->estado().linhas)
            return {{u"erro"_s, u"the statement did not load"_s}};
        cargaMs = relogio.nsecsElapsed() / 1e6;
        trechos.assentar(raiz);
        trechos.assentar(raiz);
    }
    const double primeiraPintura = relogio.nsecsElapsed() / 1e6;
    medida.terminar();

    const QList<double> rolagem = rolar(raiz, trechos, passos);
    int feitas = 0;
    if (onde == u"extrato"_s)
        feitas = int(raiz.findChildren<LinhaExtrato*>().size());
    else if (onde == u"lateral"_s)
        feitas = int(raiz.findChildren<_ItemProjeto*>().size());
    else
        feitas = int(raiz.findChildren<CartaoProjeto*>().size());

    QJsonObject r = medida.paraJson();
    r.insert(u"itens"_s, itens);
    r.insert(u"feitas"_s, feitas);
    r.insert(u"primeira_pintura_ms"_s, primeiraPintura);
    r.insert(u"bloco_max_ms"_s, trechos.maiorMs);
    r.insert(u"carga_ms"_s, cargaMs);
    r.insert(u"rolagem"_s, percentis(rolagem));
    delete layout;
    qDeleteAll(raiz.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (SessaoApp::eu().estado() == EstadoSessao::dentro)
        aguardar(SessaoApp::eu().sair());
    Relogio::soltar();
    return r;
}

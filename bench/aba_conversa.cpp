// The conversation tab of a project shown offscreen while its job runs the streamed turn of the
// fake agent (bench/agente_em_fluxo.py): the whole road a person watches, from the agent's lines
// to the tab's views laid out and painted.
#include "casos.h"
#include "medidas.h"

#include "agente/motor/motor.h"
#include "agente/trabalhos/trabalhos.h"
#include "support/trabalhos_teste.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "ui/controles/fontes.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/controles/tema.h"

#include <QCoreApplication>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The job's turn, awaited; its failure is the case's.
QCoro::Task<> pedir(TrabalhoPtr t, QString texto) {
    co_await t->enviar(std::move(texto), u"auto"_s, u"auto"_s);
}

} // namespace

QJsonObject casoDaAbaDeConversa(int pedacos) {
    registrarFontes();
    trabalhos_teste::Bancada b;
    // Every engine started here runs the streaming fake agent.
    const QString programa = b.amb.raiz() + u"/agente-em-fluxo.sh"_s;
    escreverArquivo(programa,
                    (u"#!/bin/sh\nexec '%1' '%2' %3\n"_s)
                        .arg(python(), scriptDoAgenteEmFluxo(), QString::number(pedacos))
                        .toUtf8(),
                    true);
    prepararPartida(b.amb, programa);
    const TrabalhoPtr t = Trabalhos::eu().de(b.projeto(u"bench"_s));

    Tema raiz;
    raiz.resize(1280, 900);
    auto* layout = new QVBoxLayout(&raiz);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* aba = new ConversaDoProjeto(t->projeto(), t);
    layout->addWidget(aba);
    raiz.show();
    QCoreApplication::processEvents();

    // The warm-up turn (the agent's first prompt is a short one), then the measured one.
    aguardar(pedir(t, u"Aqueça"_s), 600000);
    esperarAte([&] { return !t->trabalhando(); }, 60000);
    QCoreApplication::processEvents();

    qint64 quadros = 0;
    QObject::connect(&t->motor(), &Motor::mudouNaTela, &raiz, [&] { ++quadros; });
    Medida medida;
    Atraso atraso;
    atraso.comecar();
    medida.comecar();
    aguardar(pedir(t, u"Faça o app"_s), 600000);
    // What follows the last chunk is part of showing it: the tab's last update, laid out and
    // painted.
    esperarAte([&] { return !t->trabalhando(); }, 60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    raiz.repaint();
    medida.terminar();
    atraso.parar();

    const QList<MensagemNaConversa*> vistas = aba->mensagens();
    qint64 mostrado = 0;
    for (const MensagemNaConversa* v : vistas)
        mostrado += v->mensagem().texto.size();
    QJsonObject r = medida.paraJson();
    r.insert(u"atraso"_s, atraso.paraJson());
    r.insert(u"avisos_de_tela"_s, quadros);
    r.insert(u"mensagens"_s, vistas.size());
    r.insert(u"mostrado"_s, mostrado);
    r.insert(u"passos"_s, t->motor().transcricao().passos().size());
    // The reply shown holds no mark, and the turn ended well.
    r.insert(u"limpa_ok"_s, !vistas.isEmpty() &&
                                !vistas.last()->mensagem().texto.contains(u"[["_s) &&
                                !vistas.last()->mensagem().erro);
    delete aba;
    aguardar(Trabalhos::eu().fecharTudo());
    return r;
}

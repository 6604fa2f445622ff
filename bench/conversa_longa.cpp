// A stored conversation of many messages (replies with paragraphs, a code block, a list and a
// step list) opened in a project's conversation tab, offscreen: the time to its first paint,
// the memory it takes, and what one scroll step costs, laid out and painted.
#include "casos.h"
#include "medidas.h"

#include "agente/trabalhos/trabalhos.h"
#include "support/trabalhos_teste.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "ui/controles/fontes.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/controles/tema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The request and the reply of exchange `i`, as a stored conversation holds them.
QList<Mensagem> troca(int i) {
    Mensagem pedido;
    pedido.papel = u"usuario"_s;
    pedido.texto = u"Ajuste a tela %1: a lista deve mostrar a data e o botão de filtro."_s.arg(i);
    pedido.criado = 1'000'000 + 2 * qint64(i);
    Mensagem resposta;
    resposta.papel = u"ia"_s;
    resposta.criado = pedido.criado + 1;
    resposta.texto =
        u"Pronto: a tela **%1** agora mostra a data de cada tarefa e o filtro fica no topo, "
        u"com `filtrarPorData` guardando a escolha entre uma abertura e outra.\n\n"
        u"O que mudou:\n\n"
        u"- a lista ordena por data, as mais novas primeiro\n"
        u"- o botão de filtro abre um menu com hoje, semana e tudo\n"
        u"- a escolha fica salva no aparelho\n"
        u"- as cores seguem o tema claro e o escuro\n\n"
        u"```ts\n"
        u"export function filtrarPorData(itens: Tarefa[], filtro: Filtro) {\n"
        u"  const hoje = new Date();\n"
        u"  return itens\n"
        u"    .filter((t) => dentro(t.data, filtro, hoje))\n"
        u"    .sort((a, b) => b.data.getTime() - a.data.getTime());\n"
        u"}\n"
        u"```\n\n"
        u"Abra a prévia para ver; se quiser outro formato de data, é só dizer."_s.arg(i);
    const auto passo = [](TipoPasso tipo, const QString& texto, std::optional<QString> arquivo) {
        Passo p;
        p.tipo = tipo;
        p.texto = texto;
        p.arquivo = std::move(arquivo);
        p.ok = true;
        return p;
    };
    resposta.passos = {
        passo(TipoPasso::lendo, {}, u"src/telas/tela_%1.tsx"_s.arg(i)),
        passo(TipoPasso::escrevendo, {}, u"src/telas/tela_%1.tsx"_s.arg(i)),
        passo(TipoPasso::escrevendo, {}, u"src/filtros.ts"_s),
        passo(TipoPasso::comando, u"npm run build"_s, std::nullopt),
        passo(TipoPasso::comando, u"npm test -- filtros"_s, std::nullopt),
    };
    return {pedido, resposta};
}

// Lets the tab do what follows a change (posted events, layouts, its deferred work), then
// paints it, as the next frame shows it.
void assentar(QWidget& raiz) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    raiz.repaint();
}

// A scroll step as the next frame shows it: the events the step posted, which lay out what it
// moved and then paint what changed (Qt paints that, not the whole window); the timers wait for
// the rest of the frame.
void mostrarOPasso() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// The rest of a 60 Hz frame, untimed: a person's steps come at most once a frame, and the loop
// does the work it put off (the views near what is shown) in between.
void restoDoQuadro(const QElapsedTimer& passo) {
    constexpr qint64 quadroNs = 16'666'667;
    const qint64 resto = quadroNs - passo.nsecsElapsed();
    if (resto <= 0)
        return;
    QEventLoop espera;
    QTimer::singleShot(int((resto + 999'999) / 1'000'000), Qt::PreciseTimer, &espera,
                       &QEventLoop::quit);
    espera.exec();
}

} // namespace

QJsonObject casoDaConversaLonga(int mensagens, int passosDeRolagem) {
    registrarFontes();
    trabalhos_teste::Bancada b;
    const ProjetoLocalPtr projeto = b.projeto(u"longa"_s);
    for (int i = 0; i < mensagens / 2; ++i)
        projeto->mensagens << troca(i);
    const TrabalhoPtr t = Trabalhos::eu().de(projeto);

    Tema raiz;
    raiz.resize(1280, 900);
    auto* layout = new QVBoxLayout(&raiz);
    layout->setContentsMargins(0, 0, 0, 0);
    raiz.show();
    assentar(raiz);

    // From making the tab to its first frame, at the newest end, as a person opens it.
    Medida medida;
    medida.comecar();
    QElapsedTimer relogio;
    relogio.start();
    auto* aba = new ConversaDoProjeto(projeto, t);
    layout->addWidget(aba);
    aba->rolarParaOFim(true);
    assentar(raiz);
    const double primeiraPintura = relogio.nsecsElapsed() / 1e6;
    medida.terminar();

    // Steps of 120 px (a wheel notch of three lines) from the newest end upwards, one a frame.
    QScrollBar* barra = aba->lista()->verticalScrollBar();
    QList<double> passos;
    for (int i = 0; i < passosDeRolagem && barra->value() > 0; ++i) {
        QElapsedTimer passo;
        passo.start();
        barra->setValue(barra->value() - 120);
        mostrarOPasso();
        passos << passo.nsecsElapsed() / 1e6;
        restoDoQuadro(passo);
    }

    // Another tab shown, then this one again, as the project screen does: to its next frame.
    aba->hide();
    assentar(raiz);
    QElapsedTimer volta;
    volta.start();
    aba->show();
    assentar(raiz);
    const double deVolta = volta.nsecsElapsed() / 1e6;

    const QList<MensagemNaConversa*> vistas = aba->mensagens();
    QJsonObject r = medida.paraJson();
    r.insert(u"volta_ms"_s, deVolta);
    r.insert(u"mensagens"_s, int(vistas.size()));
    r.insert(u"primeira_pintura_ms"_s, primeiraPintura);
    r.insert(u"rolagem"_s, percentis(passos));
    r.insert(u"altura"_s, barra->maximum() + aba->lista()->viewport()->height());
    delete aba;
    aguardar(Trabalhos::eu().fecharTudo());
    return r;
}

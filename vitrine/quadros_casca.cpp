// The app shell around an empty screen: the side bar with projects (one waiting for a
// permission answer, one working, one published), a signed-in account with its usage, the
// update banner with an offer and the machine rail with a running process, at the smallest
// window and at full HD. The jobs are real ones playing the scripted fake agent.
#include "agente/motor/motor.h"
#include "agente/navegacao.h"
#include "agente/trabalhos/trabalhos.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "dados/projetos.h"
#include "maquina/maquina.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "quadros.h"
#include "support/trabalhos_teste.h"
#include "telas/casca/casca.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fake agent's step that waits for a message, patient enough for the whole gallery run.
QJsonObject esperaLonga(const QJsonObject& padrao) {
    QJsonObject passo = AgenteFalso::espera(padrao);
    passo.insert(u"limite"_s, 600);
    return passo;
}

// The fake agent's turn: a piece of the answer, then `resto`.
QJsonArray turnoDoFalso(const QJsonArray& resto) {
    return roteiro::mais(
        roteiro::ateAbrir(),
        trabalhos_teste::turno(roteiro::mais({roteiro::pedaco(u"Certo."_s)}, resto), {}));
}

ProjetoLocalPtr porNome(const QString& nome) {
    for (const ProjetoLocalPtr& p : Projetos::eu().lista())
        if (p->nome == nome)
            return p;
    return nullptr;
}

QCoro::Task<> rodarPrevia(QString pasta) {
    // Named first: a literal array in a coroutine's call trips GCC 12.
    const QString programa = QStringLiteral("sleep");
    const QStringList argumentos{QStringLiteral("30")};
    const QString rotulo = QStringLiteral("prévia");
    co_await Maquina::eu().rodar(programa, argumentos, pasta, rotulo);
}

// The shell's world, set once: a temporary home with the fake service and a signed-in account,
// projects, two jobs on the fake agent, a process running, and an update on offer. It lives
// for the rest of the run (its folder is removed at exit), so the jobs stay as drawn.
void prepararMundo() {
    static trabalhos_teste::Bancada* bancada = nullptr;
    if (bancada)
        return;
    bancada = new trabalhos_teste::Bancada;
    const QString raiz = bancada->amb.raiz();
    qAddPostRoutine([] { QDir(bancada->amb.raiz()).removeRecursively(); });

    DadosDoServico& dados = bancada->servico.dados();
    dados.conta[u"nome"_s] = u"Ana Souza"_s;
    dados.conta[u"plano"_s] = QJsonObject{{u"nivel"_s, u"5x"_s}, {u"ciclo"_s, u"mensal"_s}};
    const qint64 agora = QDateTime::currentSecsSinceEpoch();
    dados.uso = QJsonObject{
        {u"plano"_s, true},
        {u"janelas"_s, QJsonObject{{u"5h"_s, QJsonObject{{u"usado_milli"_s, 420},
                                                         {u"limite_milli"_s, 1000},
                                                         {u"fim"_s, agora + 2 * 3600 + 40 * 60}}},
                                   {u"semana"_s, QJsonObject{{u"usado_milli"_s, 1800},
                                                             {u"limite_milli"_s, 5000},
                                                             {u"fim"_s, agora + 3 * 86400}}}}}};
    aguardar(SessaoApp::eu().entrar(dados.email, dados.senha));

    const QStringList nomes{u"Portfólio"_s, u"Cardápio digital"_s, u"Agenda do salão"_s,
                            u"Loja da Ana"_s};
    for (const QString& nome : nomes) {
        const ProjetoLocalPtr p = bancada->projeto(nome);
        if (nome == u"Cardápio digital"_s) {
            p->urlPublicada = u"https://cardapio.tolvendo.app"_s;
            aguardar(Projetos::eu().salvar(p));
        }
    }
    Navegacao::eu().abrirProjeto(Projetos::eu().lista().last()->id);

    // One job asks before running a command and waits for the answer; another works on.
    // The engine's start reads the seams its fixture sets; they are put back once both run.
    const Costuras antes = costuras();
    aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
    bancada->agente(
        turnoDoFalso({AgenteFalso::pede(0, u"session/request_permission"_s,
                                        trabalhos_teste::perguntaDeComando(u"npm install"_s)),
                      esperaLonga({{"id"_L1, 0}})}));
    const TrabalhoPtr perguntando = Trabalhos::eu().de(porNome(u"Loja da Ana"_s));
    rodarSolto(perguntando->enviar(u"Adicione um carrinho"_s, u"auto"_s, u"auto"_s), u"galeria"_s);
    esperarAte([&] { return perguntando->motor().pedidoPermissao() != nullptr; }, 20000);
    bancada->agente(turnoDoFalso({esperaLonga({{"method"_L1, u"session/cancel"_s}})}));
    const TrabalhoPtr trabalhando = Trabalhos::eu().de(porNome(u"Agenda do salão"_s));
    rodarSolto(trabalhando->enviar(u"Mostre os horários livres"_s, u"auto"_s, u"auto"_s),
               u"galeria"_s);
    esperarAte([&] { return !trabalhando->motor().respostaAtual().isEmpty(); }, 20000);
    costuras() = antes;

    rodarSolto(rodarPrevia(raiz), u"galeria"_s);
    esperarAte([] { return Maquina::eu().ocupada(); }, 10000);

    Atualizador& a = Atualizador::eu();
    a.versaoAtual = Versao::doTexto(u"1.4.0"_s);
    a.programa = u"/opt/Tolvendo/tolvendo"_s;
    const QJsonObject oferta{{u"versao"_s, u"1.5.0"_s},
                             {u"pacote"_s, u"https://s.example/p.zip"_s},
                             {u"sha256"_s, QString(64, u'a')},
                             {u"bytes"_s, 10}};
    AtualizadorPorDentro(a).definir(
        FaseAtualizacao::disponivel,
        Manifesto::doJson({{u"linux"_s, oferta}}, QUrl(u"https://s.example"_s))
            ->ofertaPara(SistemaDoApp::linux));
}

QWidget* telaVazia() {
    auto* tela = new QWidget;
    tela->setObjectName(u"tela"_s);
    return tela;
}

void montarCasca(QGridLayout* g, const Cores&) {
    prepararMundo();
    g->addWidget(new Casca(telaVazia()), 0, 0);
}

void assentar() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    // As the window first shows them: the navigation and the first projects in sight at each
    // size, a laptop's included.
    for (const QSize tamanho : {QSize(960, 640), QSize(1366, 768), QSize(1920, 1080)})
        q.append({u"casca_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height()), montarCasca,
                  [](Tema*) { assentar(); }, tamanho});
    // At the smallest window the cards follow the projects: scrolled to them, as a person
    // would.
    q.append({u"casca_960x640_rolada"_s, montarCasca,
              [](Tema* raiz) {
                  assentar();
                  for (auto* rolagem : raiz->findChildren<QScrollArea*>())
                      rolagem->verticalScrollBar()->setValue(
                          rolagem->verticalScrollBar()->maximum());
                  QCoreApplication::processEvents();
              },
              QSize(960, 640)});
});

} // namespace

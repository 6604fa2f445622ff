// ctest-labels: telas
// The project screen's frame, offscreen, with jobs whose engines play the scripted fake agent
// beside the fake service: the header and its folder text, the tabs by mouse and keyboard, the
// conversation loading before the body, the permission card, the project menu's actions, and
// the focus kept where the person is as the header or the body is made again.
#include "agente/navegacao.h"
#include "agente/previa.h"
#include "base/costuras.h"
#include "base/pastas.h"
#include "dados/sincronizacao.h"
#include "maquina/maquina.h"
#include "nucleo/api_rede.h"
#include "nucleo/modo_agente.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ferramentas_falsas.h"
#include "support/foco_teste.h"
#include "support/janela_de_tela.h"
#include "support/mensagem_teste.h"
#include "support/processos_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/casca/pecas_da_casca.h"
#include "telas/projeto/aba_previa.h"
#include "telas/projeto/conversa_do_projeto.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/tema.h"
#include "ui/conversa/caixa_pedido.h"
#include "ui/conversa/mensagem_na_conversa.h"
#include "ui/conversa/texto_rico.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace trabalhos_teste;
using Plataforma::PreferenciasDoDesktop;

namespace {

struct Cena {
    Bancada bancada;
    std::unique_ptr<PreferenciasDoDesktop> desktop;
    std::unique_ptr<Tema> janela;
    QPointer<TelaProjeto> tela;

    Cena() {
        bancada.amb.definir(PreferenciasDoDesktop::variavelDoMovimento, u"reduzido"_s);
        aguardar(gravarModoDoAgente(ModoDoAgente::perguntar));
        desktop = std::make_unique<PreferenciasDoDesktop>();
        janela = janelaDeTela(*desktop, {960, 640});
    }
    ~Cena() {
        delete tela;
        janela.reset();
        aguardar(aguardarSoltos(10s));
        if (SessaoApp::eu().estado() == EstadoSessao::dentro)
            aguardar(SessaoApp::eu().sair());
    }
    void abrir(const ProjetoLocalPtr& projeto, bool esperarACarga = true) {
        tela = new TelaProjeto(projeto);
        janela->layout()->addWidget(tela);
        tela->show();
        QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
        if (esperarACarga)
            TV_ESPERAR(!tela->carregando(), 10000, u"never loaded"_s);
    }
    QString aviso() const {
        QLabel* l = HospedeDeAvisos::de(janela.get())->avisoAtual();
        return l ? l->text() : QString();
    }
    QStringList rotulos() const {
        QStringList r;
        for (_Aba* a : tela->cabecalho()->abas()->abas())
            r << a->rotulo();
        return r;
    }
};

// The agent's answer to its question of id 0, as the fake read it; empty before it came.
QStringList respostasLidas(const AgenteFalso& falso) {
    QStringList r;
    for (const QJsonObject& o : falso.recebidas())
        if (o.value(u"id"_s) == QJsonValue(0) && o.contains(u"result"_s))
            r << o[u"result"_s][u"outcome"_s][u"optionId"_s].toString(u"cancelled"_s);
    return r;
}

QJsonObject opcao(const QString& id, const QString& tipo) {
    return {{"optionId"_L1, id}, {"kind"_L1, tipo}, {"name"_L1, u"Nome "_s + id}};
}

} // namespace

class TestTelaProjeto : public QObject {
    Q_OBJECT
private slots:
    void encurtar_data();
    void encurtar();
    void abas();
    void focoNasAbas_data();
    void focoNasAbas();
    void focoNoCorpoComOutroProjeto();
    void nomeNoCabecalho_data();
    void nomeNoCabecalho();
    void carregaAntesDoCorpo();
    void voltarAConversaNaoRefaz();
    void semCargaComTrabalho();
    void permissao_data();
    void permissao();
    void respostaDeFora();
    void focoQuandoOCartaoETrocado();
    void menuSiteComChave();
    void menuSite_data();
    void menuSite();
    void renomear();
    void apagar();
    void previaParaAoFechar();
};

void TestTelaProjeto::encurtar_data() {
    QTest::addColumn<QString>("sufixo");
    QTest::addColumn<QString>("esperado");
    // Relative to the home: "" is the home itself; a leading "!" means outside it.
    QTest::newRow("a casa") << u""_s << u"~"_s;
    QTest::newRow("dentro") << u"/x"_s << u"~/x"_s;
    QTest::newRow("vizinha com o mesmo começo") << u"2/x"_s << QString();
    QTest::newRow("outro lugar") << u"!/opt/x"_s << u"/opt/x"_s;
}

void TestTelaProjeto::encurtar() {
    QFETCH(QString, sufixo);
    QFETCH(QString, esperado);
    const QString casa = pastaCasa();
    const QString pasta = sufixo.startsWith(u'!') ? sufixo.mid(1) : casa + sufixo;
    // A folder that only starts with the home's text is shown whole.
    QCOMPARE(_Cabecalho::_encurtar(pasta), esperado.isEmpty() ? pasta : esperado);
}

void TestTelaProjeto::nomeNoCabecalho_data() {
    QTest::addColumn<int>("largura");
    // The screen beside the side bar in the smallest window, a laptop's and a full HD one.
    QTest::newRow("960") << 960 - 257;
    QTest::newRow("1366") << 1366 - 257;
    QTest::newRow("1920") << 1920 - 257;
}

void TestTelaProjeto::nomeNoCabecalho() {
    // The name is cut only when the header has no room left for it: whole, or the tabs and the
    // menu close up against it.
    QFETCH(int, largura);
    Cena cena;
    cena.janela->resize(largura, 640);
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Placar do campeonato do bairro"_s);
    cena.abrir(p);
    _Cabecalho* c = cena.tela->cabecalho();
    const auto medir = [&](QString& visto) {
        _Texto* nome = c->nome();
        const bool inteiro = nome->linhasEm(nome->width()).value(0) == nome->texto();
        const QRect abas(c->abas()->mapTo(c, QPoint()), c->abas()->size());
        const int folga = c->menu()->mapTo(c, QPoint()).x() - abas.right() - 1;
        visto = u"name %1 px for %2 px of text, room after the tabs %3 px, tabs at %4"_s
                    .arg(nome->width())
                    .arg(nome->sizeHint().width())
                    .arg(folga)
                    .arg(abas.left());
        return (inteiro || folga <= 8) && abas.left() >= nome->mapTo(c, QPoint()).x() + 60 &&
               c->menu()->mapTo(c, QPoint()).x() + c->menu()->width() <= c->width();
    };
    QString visto;
    TV_ESPERAR(c->width() == largura && medir(visto), 5000, visto);
    if (largura > 1200)
        QVERIFY2(c->nome()->width() >= c->nome()->sizeHint().width(), qPrintable(visto));
}

void TestTelaProjeto::abas() {
    Cena cena;
    const ProjetoLocalPtr pessoal = aguardar(Projetos::eu().assistente());
    cena.abrir(pessoal);
    QCOMPARE(cena.rotulos(), (QStringList{T::x(u"aba_conversa"_s), T::x(u"aba_arquivos"_s),
                                          T::x(u"aba_terminal"_s)}));
    QCOMPARE(cena.tela->corpo()->objectName(), u"corpo_conversa"_s);
    delete cena.tela;

    const ProjetoLocalPtr web = cena.bancada.projeto(u"Loja"_s);
    const ProjetoLocalPtr outro = cena.bancada.projeto(u"Outro"_s);
    cena.abrir(web);
    QCOMPARE(cena.rotulos().size(), 5);
    QCOMPARE(cena.tela->cabecalho()->nome()->texto(), u"Loja"_s);
    QVERIFY(Trabalhos::eu().achar(web->id));
    // The screen and its conversation tab each hold the job.
    QCOMPARE(Trabalhos::eu().achar(web->id)->telas(), 2);
    QVERIFY(cena.tela->previa() && !cena.tela->previa()->subindo());

    // A click picks a tab; the keyboard picks another.
    QList<_Aba*> abas = cena.tela->cabecalho()->abas()->abas();
    QTest::mouseClick(abas[2], Qt::LeftButton);
    QCOMPARE(cena.tela->aba(), AbaProjeto::terminal);
    QCOMPARE(cena.tela->corpo()->objectName(), u"corpo_terminal"_s);
    QVERIFY(abas[2]->selecionada() && !abas[0]->selecionada());
    abas[4]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(abas[4], Qt::Key_Space);
    QCOMPARE(cena.tela->aba(), AbaProjeto::publicar);
    QCOMPARE(cena.tela->corpo()->objectName(), u"corpo_publicar"_s);

    // Another project: the first job is left (dropped, as it is idle), the tab stays.
    cena.tela->definirProjeto(outro);
    QCOMPARE(cena.tela->projeto(), outro);
    QCOMPARE(cena.tela->aba(), AbaProjeto::publicar);
    TV_ESPERAR(!Trabalhos::eu().achar(web->id), 5000, QString());
    QCOMPARE(Trabalhos::eu().achar(outro->id)->telas(), 1);
    TV_ESPERAR(!cena.tela->carregando(), 5000, QString());
    QCOMPARE(cena.tela->corpo()->objectName(), u"corpo_publicar"_s);
    QCOMPARE(cena.tela->cabecalho()->nome()->texto(), u"Outro"_s);
    // The same id again: nothing.
    Previa* antes = cena.tela->previa();
    cena.tela->definirProjeto(outro);
    QCOMPARE(cena.tela->previa(), antes);
}

void TestTelaProjeto::focoNasAbas_data() {
    QTest::addColumn<QString>("focada"); // the tab with the focus
    QTest::addColumn<int>("motivo");
    QTest::addColumn<QString>("mudanca");  // "idioma", "nome" or "projeto" (the personal one)
    QTest::addColumn<QString>("esperada"); // a tab, or "tresPontos": the menu's button
    QTest::newRow("another language, keyboard")
        << u"aba_arquivos"_s << int(Qt::TabFocusReason) << u"idioma"_s << u"aba_arquivos"_s;
    QTest::newRow("renamed, after a click")
        << u"aba_terminal"_s << int(Qt::MouseFocusReason) << u"nome"_s << u"aba_terminal"_s;
    QTest::newRow("fewer tabs: the same tab's new one")
        << u"aba_terminal"_s << int(Qt::TabFocusReason) << u"projeto"_s << u"aba_terminal"_s;
    QTest::newRow("fewer tabs: its own gone, the stop at its place")
        << u"aba_publicar"_s << int(Qt::BacktabFocusReason) << u"projeto"_s << u"tresPontos"_s;
}

void TestTelaProjeto::focoNasAbas() {
    // A tab has the keyboard's focus while the header follows a change: the same tab keeps it
    // (its own view when the tabs stay, its new one when they are made again), else the stop at
    // its place in the header, with the reason it had come for; never the button beside the
    // screen that stands for the side bar (where Space opens the assistant), nor nowhere. The
    // shell's Tab then reads the header left to right.
    QFETCH(QString, focada);
    QFETCH(int, motivo);
    QFETCH(QString, mudanca);
    QFETCH(QString, esperada);
    Cena cena;
    const auto voltar = qScopeGuard([] { aguardar(SessaoApp::eu().trocarIdioma(u"pt"_s)); });
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Loja"_s);
    const ProjetoLocalPtr pessoal =
        mudanca == u"projeto"_s ? aguardar(Projetos::eu().assistente()) : nullptr;
    BotaoAoLado lado(cena.janela.get());
    cena.abrir(p);
    QVERIFY(BotaoAoLado::ativar(cena.janela.get()));
    _Cabecalho* c = cena.tela->cabecalho();
    const auto aba = [c](const QString& nome) -> _Aba* {
        for (_Aba* a : c->abas()->abas())
            if (a->objectName() == nome)
                return a;
        return nullptr;
    };
    lado.botao->setFocus(Qt::OtherFocusReason);
    QPointer<_Aba> antes = aba(focada);
    QVERIFY(antes);
    antes->setFocus(Qt::FocusReason(motivo));

    if (mudanca == u"idioma"_s)
        aguardar(SessaoApp::eu().trocarIdioma(u"en"_s));
    else if (mudanca == u"nome"_s)
        aguardar(Projetos::eu().renomear(p, u"Loja Nova"_s));
    else
        cena.tela->definirProjeto(pessoal);
    QWidget* depois =
        esperada == u"tresPontos"_s ? static_cast<QWidget*>(c->menu()->botao()) : aba(esperada);
    QVERIFY(depois);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(ondeEstaOFoco()));
    QCOMPARE(motivoDoFoco(depois), Qt::FocusReason(motivo));
    // The same tabs stay, told what changed; fewer tabs are new ones.
    QCOMPARE(depois == antes.data(), mudanca != u"projeto"_s);
    if (mudanca == u"idioma"_s) {
        QCOMPARE(aba(u"aba_arquivos"_s)->rotulo(), u"Files"_s);
        QCOMPARE(aba(u"aba_arquivos"_s)->accessibleName(), u"Files"_s);
        QCOMPARE(c->menu()->acao(u"pasta"_s)->text(), T::x(u"proj_abrir_pasta"_s));
    } else if (mudanca == u"nome"_s) {
        QCOMPARE(c->nome()->texto(), u"Loja Nova"_s);
    } else {
        QCOMPARE(cena.rotulos().size(), 3);
    }
    QTest::qWait(50);
    QVERIFY2(QApplication::focusWidget() == depois, qPrintable(ondeEstaOFoco()));

    // The stops of the header, as the shell's Tab takes them: the tabs, then the menu, left to
    // right.
    const QList<QWidget*> paradas = paradasPeloLayout(c);
    QCOMPARE(paradas.size(), cena.rotulos().size() + 1);
    QCOMPARE(paradas.constLast(), c->menu()->botao());
    for (qsizetype i = 1; i < paradas.size(); ++i)
        QVERIFY2(paradas[i - 1]->mapTo(c, QPoint()).x() < paradas[i]->mapTo(c, QPoint()).x(),
                 qPrintable(ManterFoco::chaveDe(paradas[i], c)));
    // The next key acts where the person is.
    if (auto* a = qobject_cast<_Aba*>(depois)) {
        QTest::keyClick(a, Qt::Key_Space);
        QCOMPARE(cena.tela->aba(), a->aba());
    }
    QCOMPARE(lado.apertos, 0);
    QVERIFY2(cena.tela->isAncestorOf(QApplication::focusWidget()), qPrintable(ondeEstaOFoco()));
}

void TestTelaProjeto::focoNoCorpoComOutroProjeto() {
    // The request box has the focus when the screen is given another project: the screen holds
    // it while the new conversation loads, as when it opens, and the new request box takes it.
    Cena cena;
    const ProjetoLocalPtr primeiro = cena.bancada.projeto(u"Primeiro"_s);
    const ProjetoLocalPtr segundo = cena.bancada.projeto(u"Segundo"_s);
    BotaoAoLado lado(cena.janela.get());
    cena.abrir(primeiro);
    QVERIFY(BotaoAoLado::ativar(cena.janela.get()));
    auto* antes = qobject_cast<ConversaDoProjeto*>(cena.tela->corpo());
    QVERIFY(antes);
    antes->caixa()->campo()->setFocus(Qt::TabFocusReason);

    // The read is held, as a slow disk would hold it.
    Completador<> soltar;
    costuras().antesDeLerConversa = [soltar](QString) -> QCoro::Task<> { co_await soltar; };
    const auto soltarNoFim = qScopeGuard([soltar]() mutable { soltar.concluir(); });
    cena.tela->definirProjeto(segundo);
    QVERIFY(cena.tela->carregando());
    QVERIFY2(QApplication::focusWidget() == cena.tela, qPrintable(ondeEstaOFoco()));
    QTest::keyClick(cena.tela, Qt::Key_Space);
    soltar.concluir();
    TV_ESPERAR(!cena.tela->carregando(), 10000, u"never loaded"_s);
    auto* depois = qobject_cast<ConversaDoProjeto*>(cena.tela->corpo());
    QVERIFY(depois && depois->projeto() == segundo);
    QVERIFY2(QApplication::focusWidget() == depois->caixa()->campo(), qPrintable(ondeEstaOFoco()));
    QTest::keyClick(depois->caixa()->campo(), Qt::Key_Space);
    QCOMPARE(depois->caixa()->texto(), u" "_s);
    QCOMPARE(lado.apertos, 0);
}

// A body maker that notes the first message's text of the conversation it was made with.
CorposDaTelaProjeto::Fabrica anotarConversa(QList<QString>& vistos) {
    return [&vistos](const ProjetoLocalPtr& projeto, TrabalhoDoProjeto&, Previa&) {
        vistos << (projeto->mensagens.isEmpty() ? QString() : projeto->mensagens[0].texto);
        auto* w = new QWidget;
        w->setObjectName(u"conversaDeTeste"_s);
        return w;
    };
}

// The table is the screens' own: put back whatever happens in a test.
struct ReporCorpos {
    ~ReporCorpos() { TelaProjeto::corpos() = CorposDaTelaProjeto::padrao(); }
};

void TestTelaProjeto::carregaAntesDoCorpo() {
    Cena cena;
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Memoria"_s);
    p->mensagens = {};
    // A stored conversation the screen reads before it shows a body.
    Mensagem m;
    m.papel = u"usuario"_s;
    m.texto = u"Olá"_s;
    m.criado = 1;
    p->mensagens = {m};
    aguardar(Projetos::eu().gravarConversa(p));
    p->mensagens = {};
    QList<QString> vistos;
    ReporCorpos repor;
    TelaProjeto::corpos().conversa = anotarConversa(vistos);
    // The read is held until the test lets it go, as a slow disk would hold it.
    QStringList lidos;
    Completador<> soltar;
    costuras().antesDeLerConversa = [&lidos, soltar](QString id) -> QCoro::Task<> {
        lidos << id;
        co_await soltar;
    };
    cena.abrir(p, false);

    // While it loads: the 20 px spinner, whatever the tab; no body made yet.
    QCOMPARE(lidos, QStringList{p->id});
    QVERIFY(cena.tela->carregando());
    QCOMPARE(cena.tela->corpo()->objectName(), u"carregando"_s);
    auto* anel = cena.tela->corpo()->findChild<_Anel*>();
    QVERIFY(anel);
    TV_ESPERAR(anel->isVisible(), 5000, u"spinner not shown"_s);
    QCOMPARE(anel->size(), QSize(20, 20));
    cena.tela->escolherAba(AbaProjeto::arquivos);
    QCOMPARE(cena.tela->corpo()->objectName(), u"carregando"_s);
    cena.tela->escolherAba(AbaProjeto::conversa);
    QVERIFY(vistos.isEmpty());
    QVERIFY(p->mensagens.isEmpty());

    // Read: the body replaces the spinner, made once, with the stored conversation.
    soltar.concluir();
    TV_ESPERAR(!cena.tela->carregando(), 5000, u"still loading"_s);
    QCOMPARE(cena.tela->corpo()->objectName(), u"conversaDeTeste"_s);
    QVERIFY(!cena.tela->findChild<_Anel*>());
    QCOMPARE(vistos, QList<QString>{u"Olá"_s});
}

// Coming back to the conversation shows the same tab and message views, at the reader's place;
// what the job changed meanwhile is there.
void TestTelaProjeto::voltarAConversaNaoRefaz() {
    Cena cena;
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Guardada"_s);
    for (int i = 0; i < 40; ++i)
        p->mensagens << mensagem(i % 2 ? u"ia"_s : u"usuario"_s,
                                 u"Mensagem %1, com texto para ocupar uma linha ou duas."_s.arg(i),
                                 100 + i);
    aguardar(Projetos::eu().gravarConversa(p));
    cena.abrir(p);
    const QPointer<ConversaDoProjeto> conversa =
        qobject_cast<ConversaDoProjeto*>(cena.tela->corpo());
    QVERIFY(conversa);
    TV_ESPERAR(!conversa->mensagens().isEmpty() &&
                   conversa->lista()->verticalScrollBar()->maximum() > 300,
               10000, u"no messages shown"_s);
    QScrollBar* barra = conversa->lista()->verticalScrollBar();
    barra->setValue(barra->maximum() - 200);
    QTRY_VERIFY(conversa->lista()->completa());
    // The reader's place: the first message that starts in the view, and where.
    QList<QPointer<MensagemNaConversa>> vistas;
    QPointer<MensagemNaConversa> lida;
    for (MensagemNaConversa* v : conversa->mensagens()) {
        vistas << v;
        if (!lida && v->y() >= 0)
            lida = v;
    }
    QVERIFY(lida);
    const int lugar = lida->y();

    for (const AbaProjeto outra : {AbaProjeto::arquivos, AbaProjeto::terminal}) {
        cena.tela->escolherAba(outra);
        QVERIFY(cena.tela->corpo() != conversa.data());
        QVERIFY(conversa && conversa->isHidden());
        QVERIFY(!cena.tela->microfone());
        cena.tela->escolherAba(AbaProjeto::conversa);
        QCOMPARE(cena.tela->corpo(), conversa.data());
        QVERIFY(conversa->isVisible() && cena.tela->microfone());
        for (const QPointer<MensagemNaConversa>& v : vistas)
            QVERIFY(v && conversa->mensagens().contains(v.data()));
        QCOMPARE(lida->y(), lugar);
    }

    // The job changes while another tab shows: the conversation shows it when it comes back.
    cena.tela->escolherAba(AbaProjeto::arquivos);
    p->mensagens << mensagem(u"sistema"_s, u"Uma nota nova."_s, 200);
    emit cena.tela->trabalho()->mudou();
    QCoreApplication::processEvents();
    cena.tela->escolherAba(AbaProjeto::conversa);
    barra->setValue(barra->maximum());
    TV_ESPERAR(!conversa->mensagens().isEmpty() &&
                   conversa->mensagens().last()->mensagem().texto == u"Uma nota nova."_s,
               5000, u"the new message is not shown"_s);
    QCOMPARE(cena.tela->corpo(), conversa.data());
}

void TestTelaProjeto::semCargaComTrabalho() {
    Cena cena;
    cena.bancada.agente(
        mais(roteiro::ateAbrir(),
             turno({roteiro::pedaco(u"Um."_s), F::espera({{"method"_L1, u"session/cancel"_s}})},
                   u"cancelled"_s)));
    QList<QString> vistos;
    ReporCorpos repor;
    TelaProjeto::corpos().conversa = anotarConversa(vistos);
    QStringList lidos;
    costuras().antesDeLerConversa = [&lidos](QString id) -> QCoro::Task<> {
        lidos << id;
        co_return;
    };
    const ProjetoLocalPtr parado = cena.bancada.projeto(u"Parado"_s);
    const ProjetoLocalPtr ocupado = cena.bancada.projeto(u"Ocupado"_s);
    const TrabalhoPtr t = Trabalhos::eu().de(ocupado);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().estado() == EstadoMotor::trabalhando, 20000, cena.bancada.estado(t));
    cena.abrir(parado);
    QCOMPARE(lidos, QStringList{parado->id});

    // Given the busy project: its live conversation is shown at once, never the spinner, and
    // nothing is read over it.
    QStringList corpos;
    connect(cena.tela, &TelaProjeto::mudou, this,
            [&] { corpos << cena.tela->corpo()->objectName(); });
    vistos.clear();
    cena.tela->definirProjeto(ocupado);
    QVERIFY(!cena.tela->carregando());
    QVERIFY2(!corpos.contains(u"carregando"_s), qPrintable(corpos.join(u", "_s)));
    QCOMPARE(cena.tela->corpo()->objectName(), u"conversaDeTeste"_s);
    QCOMPARE(vistos, QList<QString>{u"Faça"_s});
    // A new screen for it: the same.
    delete cena.tela;
    cena.tela = new TelaProjeto(ocupado);
    QVERIFY(!cena.tela->carregando());
    QCOMPARE(cena.tela->corpo()->objectName(), u"conversaDeTeste"_s);
    QCOMPARE(lidos, QStringList{parado->id});
    QVERIFY(t->trabalhando());

    aguardar(t->cancelar());
    try {
        aguardar(std::move(pedido));
    } catch (...) {
    }
}

void TestTelaProjeto::permissao_data() {
    QTest::addColumn<QJsonObject>("pergunta");
    QTest::addColumn<QString>("comando");   // shown in the command box; empty: none
    QTest::addColumn<QString>("titulo");    // shown as the title; empty: none
    QTest::addColumn<QString>("descricao"); // empty: none
    QTest::addColumn<QStringList>("botoes");
    QTest::addColumn<QList<int>>("tipos");
    QTest::addColumn<QString>("escolha");

    const QJsonArray tres{opcao(u"a1"_s, u"allow_once"_s), opcao(u"a2"_s, u"allow_always"_s),
                          opcao(u"r1"_s, u"reject_once"_s)};
    const QList<int> tiposTres{int(TipoBotao::fantasma), int(TipoBotao::primario),
                               int(TipoBotao::contorno)};
    QString longo = u"echo <b>x</b>\nprintf '%s' "_s + QString(300, u'z') + u" "_s;
    while (longo.size() < 2000)
        longo += u"arg "_s;
    longo.truncate(2000);
    QTest::newRow("comando longo")
        << QJsonObject{{"sessionId"_L1, u"ses_1"_s},
                       {"options"_L1, tres},
                       {"description"_L1, u"   "_s},
                       {"toolCall"_L1,
                        QJsonObject{{"toolCallId"_L1, u"c"_s},
                                    {"kind"_L1, u"execute"_s},
                                    {"title"_L1, u"bash <i>t</i>"_s},
                                    {"rawInput"_L1, QJsonObject{{"command"_L1, longo}}}}}}
        << longo << QString() << QString() << QStringList{u"r1"_s, u"a1"_s, u"a2"_s} << tiposTres
        << u"a2"_s;
    QTest::newRow("sem comando") << QJsonObject{{"sessionId"_L1, u"ses_1"_s},
                                                {"options"_L1, tres},
                                                {"description"_L1, u"Vai <b>ler</b> um arquivo"_s},
                                                {"toolCall"_L1,
                                                 QJsonObject{{"toolCallId"_L1, u"c"_s},
                                                             {"kind"_L1, u"read"_s},
                                                             {"title"_L1, u"ler <b>a.txt</b>"_s}}}}
                                 << QString() << u"ler <b>a.txt</b>"_s
                                 << u"Vai <b>ler</b> um arquivo"_s
                                 << QStringList{u"r1"_s, u"a1"_s, u"a2"_s} << tiposTres << u"r1"_s;
}

void TestTelaProjeto::permissao() {
    QFETCH(QJsonObject, pergunta);
    QFETCH(QString, comando);
    QFETCH(QString, titulo);
    QFETCH(QString, descricao);
    QFETCH(QStringList, botoes);
    QFETCH(QList<int>, tipos);
    QFETCH(QString, escolha);
    Cena cena;
    cena.bancada.agente(mais(roteiro::ateAbrir(),
                             turno({F::pede(0, u"session/request_permission"_s, pergunta),
                                    F::espera({{"id"_L1, 0}}), roteiro::pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Pergunta"_s);
    cena.abrir(p);
    // The card covers the terminal tab too.
    cena.tela->escolherAba(AbaProjeto::terminal);
    const TrabalhoPtr t = Trabalhos::eu().de(p);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    _JanelaPermissao* janela = cena.tela->janelaPermissao();
    QVERIFY(cena.tela->dialogoPermissao()->isVisible());
    QCOMPARE(cena.tela->dialogoPermissao()->geometry(), cena.tela->rect());
    QCOMPARE(janela->comando() ? janela->comando()->toPlainText() : QString(), comando);
    QCOMPARE(janela->titulo() ? janela->titulo()->texto() : QString(), titulo);
    QCOMPARE(janela->descricao() ? janela->descricao()->texto() : QString(), descricao);
    QStringList ids;
    QList<int> tiposVistos;
    for (Botao* b : janela->botoes()) {
        ids << b->objectName();
        tiposVistos << int(b->tipo());
    }
    QCOMPARE(ids, botoes);
    QCOMPARE(tiposVistos, tipos);
    // Right-aligned, 8 px apart.
    const QList<Botao*> bs = janela->botoes();
    for (int i = 1; i < bs.size(); ++i)
        QCOMPARE(bs[i]->geometry().left() - bs[i - 1]->geometry().right() - 1, 8);

    // Enter, wherever the focus is inside the card, answers nothing.
    for (Botao* b : bs) {
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QTest::qWait(100);
    QVERIFY(!t->motor().pedidoPermissao()->respondido());
    QVERIFY(cena.tela->janelaPermissao());

    // A click answers with that id; a second one before the card goes sends nothing.
    Botao* escolhido = janela->findChild<Botao*>(escolha);
    QTest::mouseClick(escolhido, Qt::LeftButton);
    if (cena.tela->janelaPermissao())
        QTest::mouseClick(escolhido, Qt::LeftButton);
    TV_ESPERAR(!cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    aguardar(std::move(pedido));
    QCOMPARE(respostasLidas(*cena.bancada.falso), QStringList{escolha});
}

void TestTelaProjeto::respostaDeFora() {
    Cena cena;
    cena.bancada.agente(
        mais(roteiro::ateAbrir(),
             turno({F::pede(0, u"session/request_permission"_s, perguntaDeComando(u"ls -la"_s)),
                    F::espera({{"id"_L1, 0}}), roteiro::pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Fora"_s);
    cena.abrir(p);
    const TrabalhoPtr t = Trabalhos::eu().de(p);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    QCOMPARE(cena.tela->janelaPermissao()->comando()->toPlainText(), u"ls -la"_s);
    // As the browser's side panel answers.
    t->motor().pedidoPermissao()->responder(u"reject"_s);
    TV_ESPERAR(!cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    aguardar(std::move(pedido));
    QCOMPARE(respostasLidas(*cena.bancada.falso), QStringList{u"reject"_s});
}

// A question answered elsewhere while the person's focus is on its "Permitir": the next
// question's card takes the focus on no button, so a Space meant for the first answers nothing
// in the second; Tab reads its command, then its first button, a refusal; once it is answered
// the focus is back where it was before the first card, never beside the screen.
void TestTelaProjeto::focoQuandoOCartaoETrocado() {
    Cena cena;
    cena.bancada.agente(
        mais(roteiro::ateAbrir(),
             turno({F::pede(0, u"session/request_permission"_s, perguntaDeComando(u"ls"_s)),
                    F::pede(1, u"session/request_permission"_s, perguntaDeComando(u"pwd"_s)),
                    F::espera({{"id"_L1, 0}}), F::espera({{"id"_L1, 1}}),
                    roteiro::pedaco(u"Feito."_s)})));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Troca"_s);
    BotaoAoLado lado(cena.janela.get());
    cena.abrir(p);
    QVERIFY(BotaoAoLado::ativar(cena.janela.get()));
    cena.tela->setFocus(Qt::TabFocusReason);
    const QPointer<QWidget> antes = QApplication::focusWidget();
    QVERIFY(antes && cena.tela->isAncestorOf(antes));
    const TrabalhoPtr t = Trabalhos::eu().de(p);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    _JanelaPermissao* primeira = cena.tela->janelaPermissao();
    QCOMPARE(primeira->comando()->toPlainText(), u"ls"_s);
    primeira->findChild<Botao*>(u"once"_s)->setFocus(Qt::TabFocusReason);

    t->motor().pedidoPermissao()->responder(u"reject"_s);
    TV_ESPERAR(cena.tela->janelaPermissao() && cena.tela->janelaPermissao() != primeira, 20000,
               cena.bancada.estado(t));
    _JanelaPermissao* segunda = cena.tela->janelaPermissao();
    QCOMPARE(segunda->comando()->toPlainText(), u"pwd"_s);
    QTest::qWait(50);
    QWidget* agora = QApplication::focusWidget();
    QCOMPARE(agora, static_cast<QWidget*>(cena.tela->dialogoPermissao()));
    QTest::keyClick(agora, Qt::Key_Space);
    QTest::qWait(100);
    QVERIFY(!t->motor().pedidoPermissao()->respondido());
    QTest::keyClick(agora, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(segunda->comando()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(segunda->botoes().first()));
    QCOMPARE(segunda->botoes().first()->objectName(), u"reject"_s);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    TV_ESPERAR(!cena.tela->janelaPermissao(), 20000, cena.bancada.estado(t));
    aguardar(std::move(pedido));
    QStringList respostas;
    for (const QJsonObject& o : cena.bancada.falso->recebidas())
        if (o.contains(u"result"_s))
            respostas << u"%1:%2"_s.arg(o[u"id"_s].toInt()).arg(
                             o[u"result"_s][u"outcome"_s][u"optionId"_s].toString());
    QCOMPARE(respostas.filter(QRegularExpression(u"^[01]:"_s)),
             (QStringList{u"0:reject"_s, u"1:reject"_s}));
    TV_ESPERAR(QApplication::focusWidget() == antes.data(), 2000, QString());
    QCOMPARE(lado.apertos, 0);
}

void TestTelaProjeto::menuSiteComChave() {
    Cena cena;
    aguardar(SessaoApp::eu().entrarComChave(u"tv_0123456789abcdefghij"_s));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Chave"_s);
    cena.abrir(p);
    const qsizetype antes = cena.bancada.servico.pedidos().size();
    cena.tela->cabecalho()->menu()->escolher(u"site"_s);
    TV_ESPERAR(!cena.aviso().isEmpty(), 5000, QString());
    QCOMPARE(cena.aviso(), T::x(u"modo_chave_limite"_s));
    QTest::qWait(50);
    QCOMPARE(cena.bancada.servico.pedidos().size(), antes);
    // The four entries, "apagar" last.
    QStringList valores;
    for (QAction* a : cena.tela->cabecalho()->menu()->botao()->menu()->actions())
        valores << a->data().toString();
    QCOMPARE(valores, (QStringList{u"site"_s, u"pasta"_s, u"renomear"_s, u"apagar"_s}));
}

void TestTelaProjeto::menuSite_data() {
    QTest::addColumn<bool>("grande");
    QTest::addColumn<bool>("falha");
    QTest::addColumn<bool>("respostaGrande"); // the upload's answer is too large for the app
    QTest::newRow("com index.html") << false << false << false;
    QTest::newRow("grande demais") << true << false << false;
    QTest::newRow("servico com 500") << false << true << false;
    QTest::newRow("resposta do envio grande demais") << false << false << true;
}

void TestTelaProjeto::menuSite() {
    QFETCH(bool, grande);
    QFETCH(bool, falha);
    QFETCH(bool, respostaGrande);
    Cena cena;
    aguardar(SessaoApp::eu().entrar(cena.bancada.servico.dados().email,
                                    cena.bancada.servico.dados().senha));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Site"_s);
    QFile index(p->pasta + u"/index.html"_s);
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("<h1>oi</h1>");
    index.close();
    if (grande) {
        // Past the zip's cap without using the disk: a sparse file.
        QFile esparso(p->pasta + u"/dados.bin"_s);
        QVERIFY(esparso.open(QIODevice::WriteOnly));
        if (!esparso.resize(Sincronizacao::limiteDoZip * 4))
            QSKIP("this file system takes no large sparse file");
    }
    if (falha)
        cena.bancada.servico.rota("POST", u"/api/app.php"_s,
                                  RespostaFalsa::json({{u"ok"_s, false}}, 500));
    if (respostaGrande)
        cena.bancada.servico.rota("POST", u"/api/app.php?acao=versao"_s,
                                  RespostaFalsa::anunciando(maxCorpoDaResposta + 1));
    cena.abrir(p);
    cena.tela->cabecalho()->menu()->escolher(u"site"_s);
    TV_ESPERAR(!cena.aviso().isEmpty(), 20000, QString());
    if (respostaGrande) {
        QCOMPARE(cena.aviso(), T::x(u"erro_grande_demais"_s));
    } else if (falha) {
        QCOMPARE(cena.aviso(), T::x(u"erro_geral"_s));
    } else if (grande) {
        QCOMPARE(cena.aviso(), T::x(u"erro_geral"_s));
        QFile log(pastaSuporteDoApp() + u"/motor.log"_s);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("sincronizacao: "));
    } else {
        QCOMPARE(cena.aviso(),
                 T::x(u"sinc_mandado_versao"_s, {{u"nome"_s, u"Site"_s}, {u"v"_s, u"1"_s}}));
    }
}

void TestTelaProjeto::renomear() {
    Cena cena;
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Velho"_s);
    cena.abrir(p);
    const auto dialogo = [&] { return cena.janela->findChild<Dialogo*>(u"dialogoNome"_s); };
    // A blank name keeps the old one.
    cena.tela->cabecalho()->menu()->escolher(u"renomear"_s);
    TV_ESPERAR(dialogo() && dialogo()->isVisible(), 5000, QString());
    auto* campo = dialogo()->findChild<CampoTexto*>(u"campoNome"_s);
    QCOMPARE(campo->texto(), u"Velho"_s);
    QVERIFY(campo->controle()->hasFocus());
    campo->controle()->setText(u"   "_s);
    QTest::mouseClick(dialogo()->findChild<Botao*>(u"salvar"_s), Qt::LeftButton);
    TV_ESPERAR(!dialogo() || !dialogo()->isVisible(), 5000, QString());
    QTest::qWait(50);
    QCOMPARE(p->nome, u"Velho"_s);
    // Cancel: nothing.
    cena.tela->cabecalho()->menu()->escolher(u"renomear"_s);
    TV_ESPERAR(dialogo() && dialogo()->isVisible(), 5000, QString());
    dialogo()->findChild<CampoTexto*>()->controle()->setText(u"Nada"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    TV_ESPERAR(!dialogo() || !dialogo()->isVisible(), 5000, QString());
    QTest::qWait(50);
    QCOMPARE(p->nome, u"Velho"_s);
    // Enter in the field saves; the header follows.
    cena.tela->cabecalho()->menu()->escolher(u"renomear"_s);
    TV_ESPERAR(dialogo() && dialogo()->isVisible(), 5000, QString());
    QLineEdit* linha = dialogo()->findChild<CampoTexto*>()->controle();
    linha->selectAll();
    QTest::keyClicks(linha, u"Novo <b>nome</b>"_s);
    QTest::keyClick(linha, Qt::Key_Return);
    TV_ESPERAR(p->nome == u"Novo <b>nome</b>"_s, 5000, p->nome);
    TV_ESPERAR(cena.tela->cabecalho()->nome()->texto() == p->nome, 5000, QString());
}

void TestTelaProjeto::apagar() {
    Cena cena;
    aguardar(SessaoApp::eu().entrar(cena.bancada.servico.dados().email,
                                    cena.bancada.servico.dados().senha));
    cena.bancada.agente(
        mais(roteiro::ateAbrir(),
             turno({roteiro::pedaco(u"Um."_s), F::espera({{"method"_L1, u"session/cancel"_s}})},
                   u"cancelled"_s)));
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Apagar"_s);
    cena.abrir(p);
    const TrabalhoPtr t = Trabalhos::eu().de(p);
    auto pedido = t->enviar(u"Faça"_s, u"auto"_s, u"auto"_s);
    TV_ESPERAR(t->motor().estado() == EstadoMotor::trabalhando, 20000, cena.bancada.estado(t));
    const auto pergunta = [&] { return cena.janela->findChild<Dialogo*>(); };
    // Cancelling the question changes nothing.
    cena.tela->cabecalho()->menu()->escolher(u"apagar"_s);
    TV_ESPERAR(pergunta() && pergunta()->isVisible(), 5000, QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    TV_ESPERAR(!pergunta() || !pergunta()->isVisible(), 5000, QString());
    QTest::qWait(50);
    QVERIFY(Projetos::eu().porId(p->id));
    QVERIFY(t->trabalhando());
    // Confirmed: the agent stops, the project goes, its folder stays, the route is home.
    Navegacao::eu().abrirProjeto(p->id);
    cena.tela->cabecalho()->menu()->escolher(u"apagar"_s);
    TV_ESPERAR(pergunta() && pergunta()->isVisible(), 5000, QString());
    Botao* sim = nullptr;
    for (Botao* b : pergunta()->findChildren<Botao*>())
        if (b->tipo() == TipoBotao::perigo)
            sim = b;
    QVERIFY(sim);
    QTest::mouseClick(sim, Qt::LeftButton);
    TV_ESPERAR(!Projetos::eu().porId(p->id), 20000, cena.bancada.estado(t));
    TV_ESPERAR(Navegacao::eu().rota() == Rota::inicio, 5000, QString());
    TV_ESPERAR(!t->motor().cliente() || t->encerrado(), 20000, QString());
    QVERIFY(!Trabalhos::eu().achar(p->id));
    QVERIFY(QDir(p->pasta).exists());
    try {
        aguardar(std::move(pedido));
    } catch (...) {
    }
}

void TestTelaProjeto::previaParaAoFechar() {
    Cena cena;
    // A development server that stays up until killed (the fake npm waits while its control
    // file exists), started from the preview tab as a person would.
    FerramentasFalsas falsas(cena.bancada.amb);
    falsas.instalar(u"npm"_s);
    falsas.reconferir();
    falsas.controlar(u"npm.saida"_s, "Local: http://localhost:5173/\n");
    falsas.controlar(u"npm.espera"_s, "");
    const ProjetoLocalPtr p = cena.bancada.projeto(u"Previa"_s);
    escreverArquivo(p->pasta + u"/package.json"_s, "{}");
    cena.abrir(p);
    cena.tela->escolherAba(AbaProjeto::previa);
    auto* aba = qobject_cast<_PainelPrevia*>(cena.tela->corpo());
    QVERIFY(aba);
    TV_ESPERAR(aba->botaoSubir() && aba->botaoSubir()->isVisible(), 5000, u"no start button"_s);
    QTest::mouseClick(aba->botaoSubir(), Qt::LeftButton, {}, aba->botaoSubir()->rect().center());
    QPointer<Previa> previa = cena.tela->previa();
    TV_ESPERAR(previa->url(), 10000, previa->processo() ? previa->processo()->texto() : QString());
    const qint64 pid = previa->processo()->pid();
    QVERIFY(processoVivo(pid));
    // The server's tree as it runs: the shell and what it has started.
    QList<qint64> arvore;
    TV_ESPERAR((arvore = QList<qint64>{pid} + descendentesDe(pid), arvore.size() > 1), 10000,
               estadoDe(arvore));

    delete cena.tela;
    QVERIFY(!previa);
    const auto vivos = [&] {
        QList<qint64> r;
        for (qint64 v : arvore + descendentesDe(pid))
            if (processoVivo(v))
                r << v;
        return r;
    };
    TV_ESPERAR(vivos().isEmpty(), 10000, estadoDe(vivos()));
    TV_ESPERAR(Maquina::eu().rodando().isEmpty(), 10000, u"the registry still runs one"_s);
}

QTEST_MAIN(TestTelaProjeto)
#include "test_tela_projeto.moc"

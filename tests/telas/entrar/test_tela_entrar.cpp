// ctest-labels: telas
// The sign-in screen against the fake service: local checks, the table of the service's
// refusals, success, a sign-in that ends without a failure while the session is not in, the
// access-key form, the form switch, the browser sign-in's wait and its failures, the site's
// links, and the keyboard focus while the form is made again. Read back through the screen's
// widgets and the analytics queue.
#include "base/assincrono.h"
#include "base/costuras.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/foco_teste.h"
#include "support/trabalhos_teste.h"
#include "telas/entrar/tela_entrar.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/tema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using trabalhos_teste::eventos;

// Runs the sign-in screen against a local fake of the web service, with the app's own session,
// vault and analytics at work behind it. A fresh environment, service and screen are made before
// each case and taken down after it. In between, a case types and clicks on widgets found by name,
// waits until the screen shows an outcome, then checks the message, the marked fields, the
// requests received and the login events queued. Nothing here replaces the screen after a
// successful sign-in, so it can still be examined then.
Q_DECLARE_METATYPE(RespostaFalsa)

class TestTelaEntrar : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each row of a data table, not just around each test
    // function, so rows share nothing that these two reset.
    void init();
    void cleanup();
    void conferenciaLocal_data();
    void conferenciaLocal();
    void recusasDoServico_data();
    void recusasDoServico();
    void entraComSenha();
    void terminaSemFalhaForaDaSessao();
    void navegadorSemRedeSemConta();
    void formaDaChave_data();
    void formaDaChave();
    void trocaDeFormaGuardaAMarca();
    void navegadorEspera_data();
    void navegadorEspera();
    void navegadorNaoAbre();
    void linksDoSite();
    void focoNaReconstrucao_data();
    void focoNaReconstrucao();

private:
    // Null when the screen is gone or the form shown lacks the field; marcado relies on this.
    CampoTexto* campo(const QString& nome) {
        return m_tela ? m_tela->findChild<CampoTexto*>(nome) : nullptr;
    }
    QAbstractButton* botao(const QString& nome) {
        return m_tela->findChild<QAbstractButton*>(nome);
    }
    // The keys go to the line edit inside the field, after whatever it already holds. A failed
    // check here leaves only this helper: the case goes on, already marked as failed.
    void digitar(const QString& nome, const QString& texto) {
        CampoTexto* c = campo(nome);
        QVERIFY2(c, qPrintable(nome));
        c->controle()->setFocus();
        QTest::keyClicks(c->controle(), texto);
    }
    void enter(const QString& nome) { QTest::keyClick(campo(nome)->controle(), Qt::Key_Return); }
    // A click on a disabled button is silently dropped, so that is caught here by name and not
    // much later as a timeout.
    void clicar(const QString& nome) {
        QAbstractButton* b = botao(nome);
        QVERIFY2(b && b->isEnabled(), qPrintable(nome));
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    // A missing line and an empty one both read as empty, so a wait can poll this while the form
    // is made again.
    QString mensagem() {
        auto* l = m_tela->findChild<QLabel*>(u"erro"_s);
        return l ? l->text() : QString();
    }
    // A field that is not on the form shown counts as unmarked.
    bool marcado(const QString& nome) { return campo(nome) && campo(nome)->temErro(); }
    // The order is fixed, e-mail, password, key, so the result can be compared with a literal
    // list.
    QStringList marcas() {
        QStringList r;
        for (const QString& n : {u"email"_s, u"senha"_s, u"chave"_s})
            if (marcado(n))
                r << n;
        return r;
    }
    // Both are needed: the screen done with its work and its main button usable again. A missing
    // button counts as not free.
    bool livre() {
        const auto* entrar = qobject_cast<Botao*>(botao(u"entrar"_s));
        return !m_tela->ocupado() && entrar && entrar->isEnabled();
    }
    // The whole visible state on one line, for the message of a wait that runs out.
    QString visto() {
        return u"ocupado %1 esperando %2 mensagem \"%3\" marcas %4 eventos %5 estado %6"_s
            .arg(m_tela->ocupado())
            .arg(m_tela->esperandoNavegador())
            .arg(mensagem(), marcas().join(u','), eventos().join(u" | "))
            .arg(int(SessaoApp::eu().estado()));
    }
    // Skips what was queued before the screen existed. The prefix takes in both "login" and
    // "login_falhou", so an empty list means that neither a success nor a failure was reported.
    QStringList eventosDeLogin() {
        QStringList r;
        for (const QString& e : eventos().mid(m_eventosAntes))
            if (e.startsWith(u"login"_s))
                r << e;
        return r;
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    std::unique_ptr<Tema> m_raiz;
    // The root owns the screen; this turns null by itself when the root is deleted.
    QPointer<TelaEntrar> m_tela;
    QList<QUrl> m_abertos;
    int m_limites = 0;
    qsizetype m_eventosAntes = 0;
};

void TestTelaEntrar::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->imitarServico();
    m_servico->usarComoServico();
    // The token and the keys kept outlive a case. They are erased before iniciar, so the session
    // comes up signed out, as the check on its state demands.
    aguardar(Api::esquecerSessao());
    aguardar(Cofre::apagar(u"sessao"_s));
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    // Off and on again: an empty queue for each case.
    aguardar(Analytics::definirLigado(false));
    aguardar(Analytics::definirLigado(true));
    aguardar(SessaoApp::eu().iniciar());
    QCOMPARE(SessaoApp::eu().estado(), EstadoSessao::fora);
    m_abertos.clear();
    // Opens no browser: it notes the address and reports success. Set again for each case, so a
    // replacement made by one does not reach the next.
    costuras().abrirEndereco = [this](const QUrl& u) {
        m_abertos << u;
        return true;
    };
    m_limites = 0;
    // Taken after the session has started, so events from the start are not put down to the
    // screen.
    m_eventosAntes = eventos().size();
    // Holds a pointer to this object, so cleanup empties it.
    Api::aoAtingirLimite = [this](QString, std::optional<qint64>) { ++m_limites; };
    m_raiz = std::make_unique<Tema>();
    m_raiz->resize(960, 900);
    m_tela = new TelaEntrar(m_raiz.get());
    m_tela->resize(m_raiz->size());
    m_raiz->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_raiz.get()));
}

void TestTelaEntrar::cleanup() {
    // The screen goes first, while the session and the service it may still be using exist.
    m_raiz.reset();
    Api::aoAtingirLimite = {};
    // Tasks left running may still need the service and the environment destroyed below, so they
    // get up to 30 s to end.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    // Out, whatever the case left: its retries stop with it.
    aguardar(SessaoApp::eu().sair());
    aguardar(Api::esquecerSessao());
    // The storage is closed before the environment it was opened in goes away.
    Guardar::fechar();
    m_servico.reset();
    m_amb.reset();
}

void TestTelaEntrar::conferenciaLocal_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("marca"); // empty: the request is made
    // Blanks alone count as no e-mail, so nothing is sent.
    QTest::newRow("e-mail de brancos") << u"   "_s << u"x"_s << u"email"_s;
    // With both empty only the e-mail is marked: the check stops at the first field that fails.
    QTest::newRow("ambos vazios") << QString() << QString() << u"email"_s;
    QTest::newRow("senha vazia") << u"ana@exemplo.com"_s << QString() << u"senha"_s;
    // Unlike the e-mail, the password is not trimmed: three blanks are a password, and the service
    // must get all three.
    QTest::newRow("senha de brancos vai como está")
        << u"ana@exemplo.com"_s << u"   "_s << QString();
}

void TestTelaEntrar::conferenciaLocal() {
    QFETCH(QString, email);
    QFETCH(QString, senha);
    QFETCH(QString, marca);
    // Leaves only the requests that come from the click below.
    m_servico->limparPedidos();
    digitar(u"email"_s, email);
    digitar(u"senha"_s, senha);
    clicar(u"entrar"_s);
    // A local refusal is there as soon as the click returns, so it is read without a wait.
    if (!marca.isEmpty()) {
        QCOMPARE(mensagem(), T::x(u"entrar_erro_campo"_s));
        QCOMPARE(marcas(), QStringList{marca});
        QVERIFY(m_servico->pedidosPara(u"/api/conta.php"_s).isEmpty());
        return;
    }
    // The fake refuses this password, which ends the wait. Which message comes does not matter
    // here, only what was sent.
    TV_ESPERAR(livre() && !mensagem().isEmpty(), 30000, visto());
    const auto pedidos = m_servico->pedidosPara(u"/api/conta.php"_s);
    QCOMPARE(pedidos.size(), 1);
    QCOMPARE(pedidos[0].json().value(u"senha"_s).toString(), senha);
}

void TestTelaEntrar::recusasDoServico_data() {
    // The type can be a column, and be fetched again, because of its metatype declaration above.
    QTest::addColumn<RespostaFalsa>("resposta");
    QTest::addColumn<QString>("codigo"); // of the error, as analytics gets it
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("marca");
    // Builds a refusal in the service's own shape. The "campo" key is left out altogether when no
    // field is named.
    const auto recusa = [](int status, const QString& codigo, const QString& campo = {}) {
        QJsonObject corpo{{u"ok"_s, false}, {u"erro"_s, codigo}};
        if (!campo.isEmpty())
            corpo.insert(u"campo"_s, campo);
        return RespostaFalsa::json(corpo, status);
    };
    // The text is spelled out here, so a change in the Portuguese wording shows up too.
    QTest::newRow("credencial") << recusa(400, u"credencial"_s) << u"credencial"_s
                                << u"E-mail ou senha não conferem."_s << QString();
    // The service names the field at fault, and the mark follows it.
    QTest::newRow("campo senha") << recusa(400, u"campo"_s, u"senha"_s) << u"campo"_s
                                 << T::x(u"entrar_erro_campo"_s) << u"senha"_s;
    // A dropped connection has no body to take a code from; "rede" is the app's own.
    QTest::newRow("sem conexão") << RespostaFalsa{.derrubar = true} << u"rede"_s
                                 << T::x(u"erro_rede"_s) << QString();
    QTest::newRow("limite") << recusa(429, u"limite"_s) << u"limite"_s
                            << T::x(u"erro_limite_tent"_s) << QString();
    // With a 401 the status decides the words on the screen, while analytics still gets the code
    // the service sent.
    QTest::newRow("401 outro código") << recusa(401, u"expirada"_s) << u"expirada"_s
                                      << T::x(u"entrar_erro_credencial"_s) << QString();
    QTest::newRow("500") << recusa(500, u"geral"_s) << u"geral"_s << T::x(u"erro_geral"_s)
                         << QString();
    // A 401 whose body passed the cap was never read: nothing in it says the password is wrong.
    // Sent whole: Qt hands a 401 on only with its body.
    QTest::newRow("401 grande demais")
        << RespostaFalsa::texto(QByteArray(maxCorpoDaResposta + 1, ' '), 401, "application/json")
        << u"geral"_s << T::x(u"erro_grande_demais"_s) << QString();
}

void TestTelaEntrar::recusasDoServico() {
    QFETCH(RespostaFalsa, resposta);
    QFETCH(QString, codigo);
    QFETCH(QString, texto);
    QFETCH(QString, marca);
    // Takes the place of the answer that imitarServico had set up for this route.
    m_servico->rota("POST", u"/api/conta.php"_s, resposta);
    digitar(u"email"_s, u"ana@exemplo.com"_s);
    digitar(u"senha"_s, u"uma senha"_s);
    clicar(u"entrar"_s);
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    QCOMPARE(mensagem(), texto);
    QCOMPARE(marcas(), marca.isEmpty() ? QStringList() : QStringList{marca});
    // After a refusal the form can be used at once and keeps what was typed, password included, so
    // the person can correct it and try again.
    QVERIFY2(livre(), qPrintable(visto()));
    QCOMPARE(campo(u"email"_s)->texto(), u"ana@exemplo.com"_s);
    QCOMPARE(campo(u"senha"_s)->texto(), u"uma senha"_s);
    QCOMPARE(eventosDeLogin(), QStringList{u"login_falhou {\"codigo\":\"%1\"}"_s.arg(codigo)});
    // The app's limit hook fires once for the "limite" refusal and for no other row.
    QCOMPARE(m_limites, codigo == u"limite"_s ? 1 : 0);
}

void TestTelaEntrar::entraComSenha() {
    const DadosDoServico& d = m_servico->dados();
    // Typed as a person does: the e-mail, Enter, the password, Enter.
    digitar(u"email"_s, d.email);
    // Enter in the e-mail only moves on to the password; Enter there submits.
    enter(u"email"_s);
    QVERIFY(campo(u"senha"_s)->controle()->hasFocus());
    // Sent straight to the control, since digitar would set the focus itself and hide an Enter
    // that had not moved it.
    QTest::keyClicks(campo(u"senha"_s)->controle(), d.senha);
    enter(u"senha"_s);
    TV_ESPERAR(SessaoApp::eu().estado() == EstadoSessao::dentro, 30000, visto());
    QCOMPARE(eventosDeLogin(), QStringList{u"login {\"meio\":\"senha\"}"_s});
    // Never navigates: busy until the root view replaces it.
    QTest::qWait(100);
    QVERIFY(m_tela->ocupado());
    QVERIFY(!botao(u"entrar"_s)->isEnabled());
}

void TestTelaEntrar::terminaSemFalhaForaDaSessao() {
    // The password is still accepted by the fake, but reading the account afterwards is refused,
    // so the sign-in ends without the session being in.
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sessao"_s}}, 401));
    digitar(u"email"_s, m_servico->dados().email);
    digitar(u"senha"_s, m_servico->dados().senha);
    clicar(u"entrar"_s);
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    QCOMPARE(mensagem(), T::x(u"erro_sessao"_s));
    QVERIFY(marcas().isEmpty());
    QVERIFY2(livre() && botao(u"google"_s)->isEnabled() && botao(u"navegador"_s)->isEnabled(),
             qPrintable(visto()));
    // Neither event is due: nobody got in, yet the credentials were not refused either.
    QVERIFY(eventosDeLogin().isEmpty());
}

void TestTelaEntrar::navegadorSemRedeSemConta() {
    // The browser's part done by hand: the service's page hands the token to the app's
    // loopback server, and the service stops before the account is read.
    QNetworkAccessManager rede;
    costuras().abrirEndereco = [&](const QUrl& u) {
        // The values sit after a "?" inside the fragment, where the address's own query does not
        // reach. From a fragment like "x?porta=5000&app=abc" this takes "porta=5000&app=abc".
        const QUrlQuery dados(u.fragment().section(u'?', 1));
        const QUrl local(u"http://127.0.0.1:%1/token"_s.arg(dados.queryItemValue(u"porta"_s)));
        // The "app" value is handed back as "codigo" along with the token, as the service's page
        // would do.
        const QByteArray corpo =
            QJsonDocument(QJsonObject{{u"codigo"_s, dados.queryItemValue(u"app"_s)},
                                      {u"token"_s, m_servico->dados().token}})
                .toJson(QJsonDocument::Compact);
        // Posted on a later pass of the loop, so the opener has returned first. The address and
        // the body are copied because they are gone by then; the network manager belongs to the
        // case and outlives the wait.
        QTimer::singleShot(0, this, [&, local, corpo] {
            QNetworkRequest pedido(local);
            pedido.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
            QNetworkReply* r = rede.post(pedido, corpo);
            connect(r, &QNetworkReply::finished, r, &QObject::deleteLater);
        });
        return true;
    };
    RespostaFalsa caiu;
    caiu.derrubar = true;
    // The token arrives, but the connection drops when the account is read with it.
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, caiu);
    clicar(u"navegador"_s);
    TV_ESPERAR(!mensagem().isEmpty(), 60000,
               visto() + u" pedidos: "_s +
                   QString::number(m_servico->pedidosPara(u"/api/conta.php"_s).size()));
    QCOMPARE(mensagem(), T::x(u"erro_rede"_s));
    QVERIFY(livre());
    // The hand-over worked and the network failed after it, so no login event is queued.
    QVERIFY(eventosDeLogin().isEmpty());
}

void TestTelaEntrar::formaDaChave_data() {
    QTest::addColumn<QString>("chave");
    // 0: none (local refusal), -1: dropped, -2: too large for the app, else a status
    QTest::addColumn<int>("resposta");
    QTest::addColumn<QString>("texto"); // empty: signed in
    const QString tv = u"tv_"_s;
    // 3 characters of prefix and 16 more make 19, one short of the shortest key accepted.
    QTest::newRow("19 caracteres")
        << tv + QString(16, u'a') << 0 << T::x(u"entrar_chave_formato"_s);
    // Long enough at 20, but refused for lacking the prefix.
    QTest::newRow("sem o prefixo") << QString(20, u'a') << 0 << T::x(u"entrar_chave_formato"_s);
    QTest::newRow("recusada") << tv + QString(17, u'a') << 401 << T::x(u"entrar_chave_erro"_s);
    QTest::newRow("conexão caiu") << tv + QString(17, u'a') << -1 << T::x(u"erro_rede"_s);
    // Not an answer about the key: the service's words were never read.
    QTest::newRow("resposta grande demais")
        << tv + QString(17, u'a') << -2 << T::x(u"erro_grande_demais"_s);
    // 3 + 17 = 20, the shortest length that passes. No route is replaced for this row, so the
    // fake's usual answer lets the key in.
    QTest::newRow("20 caracteres entra") << tv + QString(17, u'a') << 200 << QString();
}

void TestTelaEntrar::formaDaChave() {
    QFETCH(QString, chave);
    QFETCH(int, resposta);
    QFETCH(QString, texto);
    // The key is tried out with this request, so each failure from the service is set up on it.
    if (resposta == 401)
        m_servico->rota("GET", u"/api/app.php?acao=estado"_s,
                        RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"chave"_s}}, 401));
    if (resposta == -1) {
        RespostaFalsa caiu;
        caiu.derrubar = true;
        m_servico->rota("GET", u"/api/app.php?acao=estado"_s, caiu);
    }
    // Announces one byte more than the app accepts, so the answer is turned down for its size.
    if (resposta == -2)
        m_servico->rota("GET", u"/api/app.php?acao=estado"_s,
                        RespostaFalsa::anunciando(maxCorpoDaResposta + 1));
    m_servico->limparPedidos();
    clicar(u"comChave"_s);
    QVERIFY(m_tela->comChave());
    // The key field has the focus, and its hint is the prefix.
    TV_ESPERAR(campo(u"chave"_s)->controle()->hasFocus(), 5000, visto());
    QCOMPARE(campo(u"chave"_s)->controle()->placeholderText(), u"tv_…"_s);
    QTest::keyClicks(campo(u"chave"_s)->controle(), chave);
    enter(u"chave"_s);
    if (texto.isEmpty()) {
        TV_ESPERAR(SessaoApp::eu().estado() == EstadoSessao::dentro, 30000, visto());
        QCOMPARE(eventosDeLogin(), QStringList{u"login {\"meio\":\"chave\"}"_s});
        return;
    }
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    QCOMPARE(mensagem(), texto);
    // The key is marked on each failure, even when the connection dropped.
    QCOMPARE(marcas(), QStringList{u"chave"_s});
    QVERIFY(livre());
    // A key of the wrong shape must not reach the service. Other requests to the same address are
    // allowed; only the one that tries the key is not.
    if (resposta == 0)
        for (const PedidoRecebido& p : m_servico->pedidosPara(u"/api/app.php"_s))
            QVERIFY(p.query.queryItemValue(u"acao"_s) != u"estado"_s);
    // A key that failed is not left behind in Api, where later requests could pick it up.
    QVERIFY(!Api::temChave());
    // Unlike a refused password, a failed key queues no event.
    QVERIFY(eventosDeLogin().isEmpty());
}

void TestTelaEntrar::trocaDeFormaGuardaAMarca() {
    // Both fields are empty, so this is refused locally and marks the e-mail.
    clicar(u"entrar"_s);
    QCOMPARE(marcas(), QStringList{u"email"_s});
    clicar(u"comChave"_s);
    QVERIFY(mensagem().isEmpty());
    clicar(u"voltar"_s);
    // The message is gone, the mark is back with its form.
    QVERIFY(mensagem().isEmpty());
    QCOMPARE(marcas(), QStringList{u"email"_s});

    // A failure of a sign-in still running lands in the form shown.
    RespostaFalsa tarde = RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"credencial"_s}});
    // Keeps the sign-in running long enough for the form to be switched under it.
    tarde.atrasoMs = 300;
    m_servico->rota("POST", u"/api/conta.php"_s, tarde);
    digitar(u"email"_s, u"ana@exemplo.com"_s);
    digitar(u"senha"_s, u"errada"_s);
    clicar(u"entrar"_s);
    // clicar insists on an enabled button, so this also shows that the form can be switched while
    // a sign-in runs.
    clicar(u"comChave"_s);
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    QVERIFY(m_tela->comChave());
    QCOMPARE(mensagem(), T::x(u"entrar_erro_credencial"_s));
}

void TestTelaEntrar::navegadorEspera_data() {
    QTest::addColumn<QString>("botao");
    QTest::newRow("google") << u"google"_s;
    QTest::newRow("navegador") << u"navegador"_s;
}

void TestTelaEntrar::navegadorEspera() {
    QFETCH(QString, botao);
    // Nobody hands a token back in this case, so the wait has to run out; 1.5 s keeps that short.
    costuras().limiteDaEntrada = 1500ms;
    clicar(botao);
    // The column's name hides the helper, hence "this->". The Google button carries the waiting
    // text whichever of the two buttons was clicked.
    QAbstractButton* google = this->botao(u"google"_s);
    QVERIFY(m_tela->esperandoNavegador());
    QCOMPARE(google->property("esperando").toBool(), true);
    QCOMPARE(google->text(), u"Terminando no navegador…"_s);
    QVERIFY(!google->isEnabled());
    auto* entrar = qobject_cast<Botao*>(this->botao(u"entrar"_s));
    QVERIFY(!entrar->isEnabled());
    // Disabled without its own loading sign, since the wait is shown on the Google button.
    QVERIFY(!entrar->dados().carregando);
    QVERIFY(!this->botao(u"navegador"_s)->isEnabled());
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    QCOMPARE(mensagem(), T::x(u"entrar_navegador_falhou"_s));
    QVERIFY(livre());
    // Looked up again by name: the form may have been made anew since, and the earlier pointers
    // would then be stale.
    QVERIFY(this->botao(u"google"_s)->isEnabled() && this->botao(u"navegador"_s)->isEnabled());
    QCOMPARE(this->botao(u"google"_s)->property("esperando").toBool(), false);
    QCOMPARE(m_abertos.size(), 1);
    QVERIFY(eventosDeLogin().isEmpty());
}

void TestTelaEntrar::navegadorNaoAbre() {
    // Reports that no browser could be opened, so the sign-in has nothing to wait for.
    costuras().abrirEndereco = [](const QUrl&) { return false; };
    clicar(u"google"_s);
    TV_ESPERAR(!mensagem().isEmpty(), 30000, visto());
    // The general text comes first, then the particular reason on a line of its own.
    QCOMPARE(mensagem(), T::x(u"erro_geral"_s) + u"\nnão foi possível abrir o navegador"_s);
    QVERIFY(livre());
}

void TestTelaEntrar::linksDoSite() {
    const QString base = m_servico->url().toString();
    RespostaFalsa tarde = RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"credencial"_s}});
    // One second keeps the sign-in in flight while the second link is clicked.
    tarde.atrasoMs = 1000;
    m_servico->rota("POST", u"/api/conta.php"_s, tarde);
    clicar(u"criar"_s);
    digitar(u"email"_s, u"ana@exemplo.com"_s);
    digitar(u"senha"_s, u"x"_s);
    clicar(u"entrar"_s);
    QVERIFY(m_tela->ocupado());
    // The link has to work while the screen is busy, which is why busy is checked just before it.
    clicar(u"esqueci"_s);
    QCOMPARE(m_abertos, (QList<QUrl>{QUrl(base + u"/app/#/entrar?modo=criar"_s),
                                     QUrl(base + u"/app/#/entrar"_s)}));
    // Lets the delayed answer arrive before the case ends.
    TV_ESPERAR(livre(), 30000, visto());
}

void TestTelaEntrar::focoNaReconstrucao_data() {
    QTest::addColumn<bool>("comChave"); // on the access-key form
    // A button or link by its name, or a field's line ("senha_linha"); Enter in a field, Space on
    // the others.
    QTest::addColumn<QString>("focada");
    // "": nothing asked of the service; "recusa": it refuses after a while; "navegador": the
    // browser never comes back.
    QTest::addColumn<QString>("resposta");
    // The control that must have the focus at the end: the same name where the form is only made
    // again, the new form's first field where the form changes.
    QTest::addColumn<QString>("esperada");
    QTest::newRow("empty fields: the error line comes")
        << false << u"entrar"_s << QString() << u"entrar"_s;
    QTest::newRow("refused: busy, then the error line")
        << false << u"entrar"_s << u"recusa"_s << u"entrar"_s;
    QTest::newRow("refused, after Enter in the password")
        << false << u"senha_linha"_s << u"recusa"_s << u"senha_linha"_s;
    QTest::newRow("the browser does not come back")
        << false << u"google"_s << u"navegador"_s << u"google"_s;
    QTest::newRow("to the access key: its field")
        << false << u"comChave"_s << QString() << u"chave_linha"_s;
    QTest::newRow("back to the account: the e-mail")
        << true << u"voltar"_s << QString() << u"email_linha"_s;
    QTest::newRow("key refused, after Enter in it")
        << true << u"chave_linha"_s << u"recusa"_s << u"chave_linha"_s;
    QTest::newRow("key refused, from Entrar") << true << u"entrar"_s << u"recusa"_s << u"entrar"_s;
}

void TestTelaEntrar::focoNaReconstrucao() {
    // The form is made again (busy, an error line coming, the other form) while one of its
    // controls has the keyboard's focus: the control's new one keeps it, else the field the new
    // form starts at; the focus never passes by the button beside the screen that stands for the
    // side bar, nor is lost while the form is busy.
    QFETCH(bool, comChave);
    QFETCH(QString, focada);
    QFETCH(QString, resposta);
    QFETCH(QString, esperada);
    // init sized the screen by hand; here a layout takes over, to give it a neighbour that the
    // focus could escape to.
    auto* linha = new QHBoxLayout(m_raiz.get());
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(m_tela, 1);
    BotaoAoLado lado(m_raiz.get());
    QVERIFY(BotaoAoLado::ativar(m_raiz.get()));
    // Looks up a plain widget, because the focus may be on a button or on a field's line edit.
    const auto controle = [this](const QString& nome) { return m_tela->findChild<QWidget*>(nome); };
    if (comChave) {
        clicar(u"comChave"_s);
        TV_ESPERAR(campo(u"chave"_s)->controle()->hasFocus(), 5000, visto());
        // Filled in without key events. At 20 characters the key passes the local check, so the
        // refusal comes from the service.
        campo(u"chave"_s)->controle()->setText(u"tv_"_s + QString(17, u'a'));
    } else if (!resposta.isEmpty()) {
        campo(u"email"_s)->controle()->setText(u"ana@exemplo.com"_s);
        campo(u"senha"_s)->controle()->setText(u"errada"_s);
    }
    if (resposta == u"recusa"_s) {
        // Each form asks a different route and is refused in its own way: the key with a 401, the
        // password with the credential code.
        RespostaFalsa tarde =
            comChave ? RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"chave"_s}}, 401)
                     : RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"credencial"_s}});
        // 300 ms of busy form, so the focus can be examined while its controls cannot take it.
        tarde.atrasoMs = 300;
        m_servico->rota(comChave ? "GET" : "POST",
                        comChave ? u"/api/app.php?acao=estado"_s : u"/api/conta.php"_s, tarde);
    }
    if (resposta == u"navegador"_s)
        costuras().limiteDaEntrada = 1500ms;
    // The rebuild may delete this control; the guarded pointer then turns null.
    QPointer<QWidget> antes = controle(focada);
    QVERIFY2(antes, qPrintable(focada));
    // From elsewhere, as Tab brings it.
    lado.botao->setFocus(Qt::OtherFocusReason);
    antes->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), antes.data());
    // Counted after the detour above, which gave the side button the focus once on purpose. From
    // here on the count must not move.
    const int focosAoLado = lado.focos->vezes;

    QTest::keyClick(antes, qobject_cast<QLineEdit*>(antes) ? Qt::Key_Return : Qt::Key_Space);
    if (!resposta.isEmpty()) {
        // Checked with no wait: the screen has to be busy by the time the key press returns.
        QVERIFY2(m_tela->ocupado(), qPrintable(visto()));
        // Held inside the screen while its controls cannot take it.
        QVERIFY2(m_tela->isAncestorOf(QApplication::focusWidget()), qPrintable(ondeEstaOFoco()));
        // The message alone is not enough; the form must also have left its busy state, or the
        // focus checked below would still be the one held meanwhile.
        TV_ESPERAR(!m_tela->ocupado() && !mensagem().isEmpty(), 30000, visto());
    }
    if (focada == u"entrar"_s && resposta.isEmpty())
        QCOMPARE(mensagem(), T::x(u"entrar_erro_campo"_s));
    // Past the form's own moves of the focus, made a pass of the loop later.
    QTest::qWait(50);
    QWidget* depois = controle(esperada);
    QVERIFY2(depois, qPrintable(esperada));
    QVERIFY2(QApplication::focusWidget() == depois,
             qPrintable(ondeEstaOFoco() + u"; "_s + visto()));
    // A line edit is not given Tab's reason: it would select the whole text, for the next key
    // to replace.
    QCOMPARE(motivoDoFoco(depois),
             qobject_cast<QLineEdit*>(depois) ? Qt::OtherFocusReason : Qt::TabFocusReason);
    // The final focus would not show a brief visit to the side button; the count does. The line
    // after it makes sure that no key pressed the button either.
    QCOMPARE(lado.focos->vezes, focosAoLado);
    QCOMPARE(lado.apertos, 0);
}

// The application object comes first because widgets cannot be made without one, and it is
// destroyed last, after the test object and whatever that still holds.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestTelaEntrar t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_tela_entrar.moc"

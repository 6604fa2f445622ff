// ctest-labels: nucleo
// The session against the fake web service, with a temporary HOME and no keychain (the
// vault keeps credentials in memory): the start with and without stored credentials, the
// refresh and its failures, the three sign-ins, pairing, sign-out and the lost session, the
// usage timer and resets, the preferences, the plan label and the offline start's retries.
#include "base/assincrono.h"
#include "base/costuras.h"
#include "fakes/portal_falso.h"
#include "fakes/servico_falso.h"
#include "maquina/ambiente.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/preferencias_do_desktop.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Plataforma::PreferenciasDoDesktop;

namespace {

// It passes the form check that the rows of chaveMalFormada_data fail. Its "tv_" prefix marks a
// key typed by the person, while the pairing keys in these tests start with "tz_".
const QString kChave = u"tv_0123456789abcdefghij"_s; // an access key of 23 characters

// Reads the vault directly, past the session and the service client, so a test sees what was
// really stored. An empty result means there is no such entry.
std::optional<QString> doCofre(const QString& nome) {
    return aguardar(Cofre::ler(nome));
}

// Everything written to standard output while it lives.
class SaidaCapturada {
public:
    // Redirects at the descriptor level, so output is caught whichever stream wrote it. The flush
    // comes first: text still buffered from before would otherwise end up in the file. The
    // duplicate keeps the real output for the destructor.
    SaidaCapturada() {
        if (!m_arquivo.open())
            qFatal("no temporary file for standard output");
        std::fflush(stdout);
        m_antes = ::dup(STDOUT_FILENO);
        ::dup2(m_arquivo.handle(), STDOUT_FILENO);
    }
    // Flushes while the descriptor still points to the file, so late text stays out of the real
    // output. Restoring it here, before the members go, means the temporary file is no longer in
    // use when it is removed.
    ~SaidaCapturada() {
        std::fflush(stdout);
        ::dup2(m_antes, STDOUT_FILENO);
        ::close(m_antes);
    }
    // Reads by file name instead of through m_arquivo, whose descriptor shares its position with
    // standard output; reading through it would move the place where the next output lands.
    QByteArray texto() {
        std::fflush(stdout);
        return lerArquivo(m_arquivo.fileName());
    }

private:
    QTemporaryFile m_arquivo;
    int m_antes = -1;
};

// Takes a QJsonValue rather than an object so that a null can stand for an account without a plan,
// as rotuloDoPlano_data needs.
QJsonObject contaComPlano(const QJsonValue& plano) {
    return QJsonObject{{u"id"_s, 1},
                       {u"email"_s, u"ana@exemplo.com"_s},
                       {u"nome"_s, u"Ana"_s},
                       {u"idioma"_s, u"pt"_s},
                       {u"plano"_s, plano}};
}

QJsonObject plano(const QString& nivel, bool admin = false) {
    return QJsonObject{{u"nivel"_s, nivel},
                       {u"ciclo"_s, u"mes"_s},
                       {u"periodo_fim"_s, 1'800'000'000},
                       {u"admin"_s, admin}};
}

// Both windows start at 700 of 1000. The use must not be zero, or zerarJanela could not tell a
// reset window from an untouched one. There is no "mes" window.
QJsonObject usoDePlano() {
    const QJsonObject janela{{u"usado_milli"_s, 700}, {u"limite_milli"_s, 1000}};
    return QJsonObject{{u"plano"_s, true},
                       {u"janelas"_s, QJsonObject{{u"5h"_s, janela}, {u"semana"_s, janela}}}};
}

} // namespace

// Both enumerations are used as table columns, which QTest allows only for declared types. Like
// the class, the declarations sit outside the unnamed namespace.
Q_DECLARE_METATYPE(EstadoSessao)
Q_DECLARE_METATYPE(ModoEntrada)

class TestSessaoApp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after every row of a table too, so each row gets its
    // own HOME, service and session.
    void init();
    void cleanup();
    void primeiraAberturaSemNadaGuardado();
    void aberturaComCredencial_data();
    void aberturaComCredencial();
    void recarregarQueFalha_data();
    void recarregarQueFalha();
    void chaveMalFormada_data();
    void chaveMalFormada();
    void chaveComBrancosEntra();
    void chaveRecusada_data();
    void chaveRecusada();
    void entrarPareiaERecarrega();
    void pareamentoRecusadoEReparado();
    void entrarPeloNavegador_data();
    void entrarPeloNavegador();
    void sairDespareia();
    void sessaoPerdidaGuardaOPareamento();
    void saldo();
    void zerarJanela_data();
    void zerarJanela();
    void idiomaDaAbertura_data();
    void idiomaDaAbertura();
    void trocarIdioma_data();
    void trocarIdioma();
    void modosEmPasso_data();
    void modosEmPasso();
    void aparencia();
    void aparenciaGuardadaSemEsperarOServico();
    void aparenciaDoSistemaSegueODesktop();
    void rotuloDoPlano_data();
    void rotuloDoPlano();
    void aberturaSemRedeTentaDeNovo_data();
    void aberturaSemRedeTentaDeNovo();
    void sairDuranteATentativa();

private:
    SessaoApp& sessao() { return *m_sessao; }
    // A session of its own, as a new run would find it: settings read again from their file.
    void novaSessao(PreferenciasDoDesktop* desktop = nullptr) {
        // The old session goes first, then the settings are closed, so that the new one reads them
        // from the file. Without the close, a test of persistence could pass on values still held
        // in memory.
        m_sessao.reset();
        Guardar::fechar();
        m_sessao = std::make_unique<SessaoApp>(desktop ? *desktop : *m_desktop);
        // A day between usage requests keeps that timer out of every test that does not shorten
        // it, while retries from 50 to 200 ms let the offline tests finish quickly.
        m_sessao->definirPeriodos(
            {.saldo = 24h, .primeiraTentativa = 50ms, .maiorTentativa = 200ms});
        m_avisos = std::make_unique<QSignalSpy>(m_sessao.get(), &SessaoApp::mudou);
    }
    // The start with its configuration fetch over, and the notifications counted afresh.
    void iniciar() {
        // The start returns before its configuration fetch ends, and that fetch notifies too.
        // Waiting for the detached work before clearing the spy keeps a late notification out of
        // the counts the tests make afterwards.
        aguardar(sessao().iniciar());
        QVERIFY(aguardar(aguardarSoltos(30s)));
        m_avisos->clear();
    }
    // Stored as an earlier run left them, not yet held by the service client.
    void guardar(const QString& nome, const QString& valor) {
        // Goes straight to the vault, so the service client learns of the credential only when the
        // session starts. Call it before iniciar().
        aguardar(Cofre::gravar(nome, valor));
    }
    // Signs in with an e-mail and password and insists on the signed-in state. Against the fake's
    // normal answers this also pairs the machine and refreshes, so tests that count requests clear
    // them before or after this call.
    void entrarComConta() {
        aguardar(sessao().entrar(u"ana@exemplo.com"_s, u"senha-certa"_s));
        QCOMPARE(sessao().estado(), EstadoSessao::dentro);
    }
    // Each request as "METHOD endpoint", a POST followed by its "acao".
    QStringList chamadas() const {
        QStringList r;
        for (const PedidoRecebido& p : m_servico->pedidos()) {
            // Drops the five characters of "/api/", so "/api/conta.php" is listed as "conta.php".
            // A GET carries its action in the query and a POST in its JSON body, giving for
            // example "GET conta.php?acao=eu" and "POST conta.php entrar".
            QString linha = QString::fromLatin1(p.metodo) + u' ' + p.caminho.mid(5);
            if (!p.query.isEmpty())
                linha += u'?' + p.query.toString();
            if (p.metodo == "POST")
                linha += u' ' + p.json().value(u"acao"_s).toString();
            r << linha;
        }
        return r;
    }
    // The first request of that form (the configuration fetch runs beside the others, so
    // their order is not fixed).
    PedidoRecebido pedido(const QString& chamada) const {
        // When no request matches, indexOf gives -1 and value() returns a default request. The
        // comparison that follows then fails on an empty token instead of reading out of range.
        return m_servico->pedidos().value(chamadas().indexOf(chamada));
    }
    // Sums up the session and the requests so far for the message of a wait that times out. All
    // the values go into one arg() call, so a percent sign inside one of them is not taken for a
    // place marker.
    QString descrever() const {
        return u"estado=%1 semRede=%2 pareado=%3 conta=%4 chamadas=%5"_s.arg(
            nomeDoEstado(m_sessao->estado()), QString::number(m_sessao->semRede()),
            QString::number(m_sessao->pareado()), m_sessao->conta() ? u"sim"_s : u"nao"_s,
            chamadas().join(u", "_s));
    }

    // The order matters: members are destroyed from the last to the first, so the spy goes before
    // the session, the session before the desktop reader it was given, and the service and
    // environment last.
    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    std::unique_ptr<PreferenciasDoDesktop> m_desktop;
    std::unique_ptr<SessaoApp> m_sessao;
    std::unique_ptr<QSignalSpy> m_avisos;
};

void TestSessaoApp::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    // A value set in the shell that runs the tests must not reach the desktop reader created
    // further down. The locale is fixed next for the same reason, since the opening language
    // depends on it.
    m_amb->remover(PreferenciasDoDesktop::variavelDoEsquema);
    costuras().localeDoSistema = u"pt_BR"_s;
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->imitarServico();
    m_servico->usarComoServico();
    // The vault lives in memory for the whole process, so a new HOME does not empty it. The
    // client's credentials and both stored entries are erased by hand, or one test would start
    // signed in with another's.
    aguardar(Api::esquecerSessao());
    aguardar(Cofre::apagar(u"sessao"_s));
    aguardar(Cofre::apagar(u"chave_proxy"_s));
    // Has to exist before novaSessao(), which hands it to the session by reference.
    m_desktop = std::make_unique<PreferenciasDoDesktop>();
    novaSessao();
}

void TestSessaoApp::cleanup() {
    // The hook set by sessaoPerdidaGuardaOPareamento calls into the session, so it is removed
    // before the session is destroyed.
    Api::aoPerderSessao = {};
    m_avisos.reset();
    m_sessao.reset();
    m_desktop.reset();
    // Detached work may still be talking to the service, so it is waited for before the fake and
    // the temporary HOME go away.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    aguardar(Api::esquecerSessao());
    Guardar::fechar();
    // The language is global and would carry over into the next test; "pt" is what the tests start
    // from.
    T::idioma = u"pt"_s;
    m_servico.reset();
    m_amb.reset();
}

// With nothing stored, the start ends signed out without asking about any account. The delayed
// configuration answer separates the two notifications: one when the start ends, one when the
// fetch does.
void TestSessaoApp::primeiraAberturaSemNadaGuardado() {
    // Late enough that the start has surely ended before the fetch does.
    RespostaFalsa tarde = RespostaFalsa::json({{u"ok"_s, true}});
    tarde.atrasoMs = 300;
    m_servico->rota("GET", u"/api/app.php?acao=config"_s, tarde);
    aguardar(sessao().iniciar());
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QCOMPARE(sessao().modoEntrada(), ModoEntrada::sessao);
    QVERIFY(!sessao().conta() && !sessao().uso() && !sessao().pareado());
    QCOMPARE(m_avisos->count(), 1);
    // The configuration fetch notifies once when it ends.
    TV_ESPERAR(m_avisos->count() == 2, 30000, descrever());
    // Waiting for the remaining work before counting again shows that no third notification
    // follows.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    QCOMPARE(m_avisos->count(), 2);
    QCOMPARE(chamadas(), QStringList{u"GET app.php?acao=config"_s});
    QVERIFY(!sessao().relogioLigado());
}

// Each row gives the stored credentials and the requests they lead to. A session token takes
// precedence over a key and uses conta.php and uso.php; a lone access key uses app.php for both
// the refresh and the usage.
void TestSessaoApp::aberturaComCredencial_data() {
    QTest::addColumn<QString>("sessao"); // stored session token, "" for none
    QTest::addColumn<QString>("chave");  // stored "chave_proxy", "" for none
    QTest::addColumn<ModoEntrada>("modo");
    QTest::addColumn<QString>("pergunta"); // the refresh asked for
    QTest::addColumn<QString>("portador");
    QTest::addColumn<QString>("saldo"); // what the usage timer asks
    QTest::newRow("so a chave de acesso")
        << QString() << kChave << ModoEntrada::chave << u"GET app.php?acao=estado"_s << kChave
        << u"GET app.php?acao=estado"_s;
    QTest::newRow("so a sessao") << u"tok-1"_s << QString() << ModoEntrada::sessao
                                 << u"GET conta.php?acao=eu"_s << u"tok-1"_s << u"GET uso.php"_s;
    QTest::newRow("sessao vence a chave")
        << u"tok-1"_s << kChave << ModoEntrada::sessao << u"GET conta.php?acao=eu"_s << u"tok-1"_s
        << u"GET uso.php"_s;
    QTest::newRow("sessao e chave de pareamento")
        << u"tok-1"_s << u"tz_voz-falsa"_s << ModoEntrada::sessao << u"GET conta.php?acao=eu"_s
        << u"tok-1"_s << u"GET uso.php"_s;
}

// The local names from QFETCH hide the sessao() helper, hence the this-> in front of each call to
// it.
void TestSessaoApp::aberturaComCredencial() {
    QFETCH(QString, sessao);
    QFETCH(QString, chave);
    QFETCH(ModoEntrada, modo);
    QFETCH(QString, pergunta);
    QFETCH(QString, portador);
    QFETCH(QString, saldo);
    if (!sessao.isEmpty())
        guardar(u"sessao"_s, sessao);
    if (!chave.isEmpty())
        guardar(u"chave_proxy"_s, chave);
    m_servico->dados().uso = usoDePlano();

    iniciar();
    QCOMPARE(this->sessao().estado(), EstadoSessao::dentro);
    QCOMPARE(this->sessao().modoEntrada(), modo);
    // Any stored "chave_proxy" makes the machine paired, even when a session token decides how the
    // person is signed in.
    QCOMPARE(this->sessao().pareado(), !chave.isEmpty());
    QVERIFY(!this->sessao().semRede());
    QCOMPARE(this->sessao().conta().value_or(Conta{}).email, u"ana@exemplo.com"_s);
    QVERIFY(this->sessao().uso() && this->sessao().uso()->plano);
    QStringList feitas = chamadas();
    // The configuration fetch runs beside the refresh, so either may arrive first. Both lists are
    // sorted to compare which requests were made, not their order.
    feitas.sort();
    QStringList esperadas{u"GET app.php?acao=config"_s, pergunta};
    esperadas.sort();
    QCOMPARE(feitas, esperadas);
    QCOMPARE(pedido(pergunta).portador().value_or(QByteArray()), portador.toUtf8());
    QVERIFY(this->sessao().relogioLigado());

    // The usage timer asks again after its period.
    m_servico->limparPedidos();
    SessaoApp::Periodos curtos = this->sessao().periodos();
    curtos.saldo = 50ms;
    this->sessao().definirPeriodos(curtos);
    aguardar(this->sessao().recarregar());
    // Changed only after the refresh has ended, so the new usage can arrive only through the
    // timer. Seeing the request would not be enough: in the access key row the refresh itself
    // makes the same one.
    m_servico->dados().uso = QJsonObject{{u"plano"_s, false}};
    TV_ESPERAR(chamadas().contains(saldo) && this->sessao().uso() && !this->sessao().uso()->plano,
               30000, descrever());
}

// The rows separate a lost session from a service that fails. A 401, or a 403 with the code
// "sessao", signs the person out; a 500 or a dropped connection keeps them in and marks the
// session as offline.
void TestSessaoApp::recarregarQueFalha_data() {
    QTest::addColumn<int>("status"); // 0: the connection is dropped
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<EstadoSessao>("estado");
    QTest::addColumn<bool>("semRede");
    QTest::newRow("401") << 401 << u"nao_autorizado"_s << EstadoSessao::fora << false;
    QTest::newRow("sessao") << 403 << u"sessao"_s << EstadoSessao::fora << false;
    QTest::newRow("500") << 500 << u"geral"_s << EstadoSessao::dentro << true;
    QTest::newRow("sem conexao") << 0 << QString() << EstadoSessao::dentro << true;
}

void TestSessaoApp::recarregarQueFalha() {
    QFETCH(int, status);
    QFETCH(QString, codigo);
    QFETCH(EstadoSessao, estado);
    QFETCH(bool, semRede);
    guardar(u"sessao"_s, u"tok-1"_s);
    iniciar();
    QCOMPARE(sessao().estado(), EstadoSessao::dentro);
    // Copied before the failure, so the check at the end compares against the account as it was
    // and not against the session's current value.
    const Conta conta = *sessao().conta();

    RespostaFalsa falha = RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, codigo}}, status);
    falha.derrubar = status == 0;
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, falha);
    m_avisos->clear();
    aguardar(sessao().recarregar());
    QCOMPARE(m_avisos->count(), 1);
    QCOMPARE(sessao().estado(), estado);
    QCOMPARE(sessao().semRede(), semRede);
    if (estado == EstadoSessao::fora) {
        QVERIFY(!sessao().conta() && !sessao().uso());
    } else {
        // What was known stays.
        QCOMPARE(sessao().conta().value_or(Conta{}), conta);
        QVERIFY(sessao().uso());
    }
}

// The first key has the right prefix but only 3 + 16 = 19 characters, the second has the length of
// a valid key but another prefix, and the blanks are empty once trimmed.
void TestSessaoApp::chaveMalFormada_data() {
    QTest::addColumn<QString>("chave");
    QTest::newRow("19 caracteres") << u"tv_0123456789abcdef"_s;
    QTest::newRow("sem o prefixo") << u"xx_0123456789abcdefghij"_s;
    QTest::newRow("vazia") << u"   "_s;
}

// The key is refused before anything is sent: the error has status 0 because there was no HTTP
// answer, and names the field "chave". No request, notification, client key or vault entry may
// result.
void TestSessaoApp::chaveMalFormada() {
    QFETCH(QString, chave);
    iniciar();
    m_servico->limparPedidos();
    m_avisos->clear();
    try {
        aguardar(sessao().entrarComChave(chave));
        QFAIL("a malformed key was taken");
    } catch (const ErroApi& e) {
        QCOMPARE(e.codigo(), u"campo"_s);
        QCOMPARE(e.status(), 0);
        QCOMPARE(e.campo().value_or(QString()), u"chave"_s);
    }
    QCOMPARE(chamadas(), QStringList{});
    QCOMPARE(m_avisos->count(), 0);
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QVERIFY(!Api::temChave());
    QVERIFY(!doCofre(u"chave_proxy"_s));
}

// Keys are often pasted with blanks around them. They are trimmed before the form check, and the
// trimmed key is what travels in the request and what the vault keeps.
void TestSessaoApp::chaveComBrancosEntra() {
    iniciar();
    m_servico->limparPedidos();
    m_avisos->clear();
    aguardar(sessao().entrarComChave(u"  "_s + kChave + u" \n"_s));
    QCOMPARE(sessao().estado(), EstadoSessao::dentro);
    QCOMPARE(sessao().modoEntrada(), ModoEntrada::chave);
    QVERIFY(sessao().pareado() && !sessao().semRede() && sessao().conta() && sessao().uso());
    QVERIFY(sessao().relogioLigado());
    QCOMPARE(m_avisos->count(), 1);
    // The key itself is the machine's credential: no pairing.
    QCOMPARE(chamadas(), QStringList{u"GET app.php?acao=estado"_s});
    QCOMPARE(m_servico->pedidos().value(0).portador().value_or(QByteArray()), kChave.toUtf8());
    QCOMPARE(doCofre(u"chave_proxy"_s).value_or(QString()), kChave);
}

void TestSessaoApp::chaveRecusada_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("codigo");
    QTest::newRow("401") << 401 << u"chave"_s;
    QTest::newRow("403") << 403 << u"chave_revogada"_s;
}

// The key is well formed, so here the service does get asked and refuses it. The error carries the
// service's own code and status, and afterwards neither the client nor the vault may hold the key;
// otherwise the next start would try it again.
void TestSessaoApp::chaveRecusada() {
    QFETCH(int, status);
    QFETCH(QString, codigo);
    iniciar();
    m_servico->rota("GET", u"/api/app.php?acao=estado"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, codigo}}, status));
    try {
        aguardar(sessao().entrarComChave(kChave));
        QFAIL("a rejected key was taken");
    } catch (const ErroApi& e) {
        QCOMPARE(e.codigo(), codigo);
        QCOMPARE(e.status(), status);
    }
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QVERIFY(!Api::temChave() && !Api::temSessao());
    QVERIFY(!doCofre(u"chave_proxy"_s));
    QVERIFY(!doCofre(u"sessao"_s));
}

// Follows a whole sign-in: the password request, the pairing, then the refresh, in this fixed
// order. The configuration request is missing from the list because iniciar() finished it before
// the requests were cleared.
void TestSessaoApp::entrarPareiaERecarrega() {
    m_servico->dados().conta.insert(u"idioma"_s, u"en"_s);
    iniciar();
    m_servico->limparPedidos();
    entrarComConta();
    QCOMPARE(chamadas(), (QStringList{u"POST conta.php entrar"_s, u"POST app.php parear"_s,
                                      u"GET conta.php?acao=eu"_s}));
    const QJsonObject pareamento = m_servico->pedidos().value(1).json();
    QCOMPARE(pareamento.value(u"maquina"_s).toString(), Ambiente::nomeDaMaquina());
    QCOMPARE(pareamento.value(u"sistema"_s).toString(), Ambiente::nomeDoSistema());
    // Request 2 is the refresh. It must carry the new session token and not the pairing key,
    // although that key was received just before.
    QCOMPARE(m_servico->pedidos().value(2).portador().value_or(QByteArray()), "sessao-falsa");
    QVERIFY(sessao().pareado() && !sessao().semRede());
    QCOMPARE(sessao().modoEntrada(), ModoEntrada::sessao);
    QCOMPARE(doCofre(u"chave_proxy"_s).value_or(QString()), u"tz_voz-falsa"_s);
    QCOMPARE(doCofre(u"sessao"_s).value_or(QString()), u"sessao-falsa"_s);
    QCOMPARE(Guardar::numero(u"dispositivo"_s), 7);
    // The account's "en", set at the top, replaces the opening language and is also written to the
    // settings, so the next start begins with it.
    QCOMPARE(T::idioma, u"en"_s);
    QCOMPARE(Guardar::texto(u"idioma"_s), u"en"_s);
    // One notification for the pairing, one for the refresh.
    QCOMPARE(m_avisos->count(), 2);
}

// A refused pairing does not undo the sign-in: the account is loaded, only pareado() stays false
// and no key is stored. The pairing can then be repaired without signing in again.
void TestSessaoApp::pareamentoRecusadoEReparado() {
    iniciar();
    m_servico->dados().recusarPareamento = true;
    {
        // The inner block limits the capture to the sign-in. When it closes, standard output is
        // restored and later test messages appear normally.
        SaidaCapturada saida;
        entrarComConta();
        QVERIFY2(saida.texto().contains(
                     "pareamento não concluído: ErroApi(limite_maquinas, http 403)\n"),
                 saida.texto().constData());
    }
    QVERIFY(!sessao().pareado());
    QVERIFY(sessao().conta());
    QVERIFY(!doCofre(u"chave_proxy"_s));

    m_servico->dados().recusarPareamento = false;
    m_avisos->clear();
    // Returns true once paired and notifies once. The key that was missing is now in the vault.
    QVERIFY(aguardar(sessao().repararPareamento()));
    QVERIFY(sessao().pareado());
    QCOMPARE(m_avisos->count(), 1);
    QCOMPARE(doCofre(u"chave_proxy"_s).value_or(QString()), u"tz_voz-falsa"_s);
}

void TestSessaoApp::entrarPeloNavegador_data() {
    QTest::addColumn<int>("statusDoEu"); // 200: the service's own answer
    QTest::addColumn<EstadoSessao>("estado");
    QTest::addColumn<bool>("semRede");
    QTest::newRow("servico responde") << 200 << EstadoSessao::dentro << false;
    // No account is known from a browser sign-in: a failed refresh leaves the person out.
    QTest::newRow("recarregar falha") << 502 << EstadoSessao::fora << true;
}

// Plays the browser's part: the address opener is replaced by one that posts to the local page
// straight away, so the sign-in completes without a person or a real browser.
void TestSessaoApp::entrarPeloNavegador() {
    QFETCH(int, statusDoEu);
    QFETCH(EstadoSessao, estado);
    QFETCH(bool, semRede);
    iniciar();
    if (statusDoEu != 200)
        m_servico->rota("GET", u"/api/conta.php?acao=eu"_s,
                        RespostaFalsa::json({{u"ok"_s, false}}, statusDoEu));
    // A browser that goes through the service's page at once: the local page posts the code
    // it was given with a new token.
    QNetworkAccessManager navegador;
    // The parameters sit after a question mark inside the address's fragment, where QUrl's own
    // query would not find them. A fragment such as "/x?app=1&porta=2" is cut to "app=1&porta=2"
    // before it is parsed.
    costuras().abrirEndereco = [&navegador](const QUrl& endereco) {
        const QUrlQuery dados(endereco.fragment().section(u'?', 1));
        QNetworkRequest pedido(
            QUrl(u"http://127.0.0.1:%1/token"_s.arg(dados.queryItemValue(u"porta"_s))));
        pedido.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The code is sent back exactly as received in "app", next to the token that the session
        // is expected to store.
        const QJsonObject corpo{{u"codigo"_s, dados.queryItemValue(u"app"_s)},
                                {u"token"_s, u"tok-navegador"_s}};
        QNetworkReply* r = navegador.post(pedido, QJsonDocument(corpo).toJson());
        QObject::connect(r, &QNetworkReply::finished, r, &QObject::deleteLater);
        return true;
    };
    m_servico->limparPedidos();
    aguardar(sessao().entrarPeloNavegador(false));

    QCOMPARE(doCofre(u"sessao"_s).value_or(QString()), u"tok-navegador"_s);
    // There is no "entrar" request since the token came through the local page; only pairing and
    // refresh follow. In the failing row the token and the pairing are kept although the state is
    // signed out, so a stored token alone does not mean signed in.
    QCOMPARE(chamadas(), (QStringList{u"POST app.php parear"_s, u"GET conta.php?acao=eu"_s}));
    QCOMPARE(m_servico->pedidos().value(1).portador().value_or(QByteArray()), "tok-navegador");
    QVERIFY(sessao().pareado());
    QCOMPARE(sessao().modoEntrada(), ModoEntrada::sessao);
    QCOMPARE(sessao().estado(), estado);
    QCOMPARE(sessao().semRede(), semRede);
}

// Signing out unpairs the machine first and ends the session second. After it both credentials are
// gone from the client and the vault, and the usage timer is off, all told in one notification.
void TestSessaoApp::sairDespareia() {
    iniciar();
    entrarComConta();
    m_servico->limparPedidos();
    m_avisos->clear();
    aguardar(sessao().sair());
    QCOMPARE(chamadas(), (QStringList{u"POST app.php desparear"_s, u"POST conta.php sair"_s}));
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QVERIFY(!sessao().conta() && !sessao().uso() && !sessao().pareado());
    QVERIFY(!sessao().relogioLigado());
    QVERIFY(!Api::temSessao() && !Api::temChave());
    QVERIFY(!doCofre(u"chave_proxy"_s));
    QVERIFY(!doCofre(u"sessao"_s));
    QCOMPARE(m_avisos->count(), 1);
}

void TestSessaoApp::sessaoPerdidaGuardaOPareamento() {
    iniciar();
    entrarComConta();
    // Connects the client's lost-session hook to the session. The 401 on the usage request then
    // reaches marcarFora() while atualizarSaldo() is still running.
    Api::aoPerderSessao = [this] { sessao().marcarFora(); };
    m_servico->rota("GET", u"/api/uso.php"_s,
                    RespostaFalsa::json({{u"ok"_s, false}, {u"erro"_s, u"sessao"_s}}, 401));
    m_avisos->clear();
    aguardar(sessao().atualizarSaldo());
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QVERIFY(!sessao().conta() && !sessao().uso());
    QVERIFY(!sessao().relogioLigado());
    // The answer that lost the session changes nothing after the hook.
    QVERIFY(!sessao().semRede());
    // The only notification is the hook's. The usage request that failed must not add its own, nor
    // mark the session offline, once the person is already out.
    QCOMPARE(m_avisos->count(), 1);
    // Losing the session keeps the pairing key, unlike sair(), so the machine remains paired for
    // the next sign-in.
    QVERIFY(sessao().pareado());
    QCOMPARE(doCofre(u"chave_proxy"_s).value_or(QString()), u"tz_voz-falsa"_s);
}

// Takes the usage through signed out, service error, oversized answer and recovery. A failure
// keeps the last known usage and the signed-in state, and each request made while signed in
// notifies once.
void TestSessaoApp::saldo() {
    iniciar();
    // Nobody signed in: nothing asked, nothing told.
    aguardar(sessao().atualizarSaldo());
    QCOMPARE(m_avisos->count(), 0);
    QCOMPARE(chamadas(), QStringList{u"GET app.php?acao=config"_s});

    entrarComConta();
    const Uso antes = *sessao().uso();
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::json({{u"ok"_s, false}}, 503));
    m_avisos->clear();
    aguardar(sessao().atualizarSaldo());
    QVERIFY(sessao().semRede());
    QCOMPARE(sessao().chaveDoSemRede(), u"erro_rede"_s);
    QCOMPARE(sessao().uso().value_or(Uso{}), antes);
    QCOMPARE(sessao().estado(), EstadoSessao::dentro);
    QCOMPARE(m_avisos->count(), 1);

    // An answer too large for the app is told as such, and only while it is the last one.
    m_servico->rota("GET", u"/api/uso.php"_s, RespostaFalsa::anunciando(maxCorpoDaResposta + 1));
    // The route now announces one byte more than the limit maxCorpoDaResposta. The person still
    // counts as offline, but the message key differs from that of an ordinary network error.
    aguardar(sessao().atualizarSaldo());
    QVERIFY(sessao().semRede());
    QCOMPARE(sessao().chaveDoSemRede(), u"erro_grande_demais"_s);
    QCOMPARE(sessao().uso().value_or(Uso{}), antes);
    QCOMPARE(m_avisos->count(), 2);

    // Puts the fake's normal answers back in place of the oversized one. A good answer clears the
    // offline mark, and the message key returns to its usual "erro_rede".
    m_servico->imitarServico();
    m_servico->dados().uso = usoDePlano();
    aguardar(sessao().atualizarSaldo());
    QVERIFY(!sessao().semRede());
    QCOMPARE(sessao().chaveDoSemRede(), u"erro_rede"_s);
    QVERIFY(sessao().uso()->plano);
    QCOMPARE(m_avisos->count(), 3);
}

void TestSessaoApp::zerarJanela_data() {
    QTest::addColumn<bool>("semana");
    QTest::addColumn<bool>("temJanela");
    QTest::newRow("5h") << false << true;
    QTest::newRow("semana") << true << true;
    QTest::newRow("sem a janela") << true << false;
}

// A reset of a window that exists takes its use from 700 to 0. Without the window the call throws
// "sem_janela", leaves the usage as it was and notifies nobody.
void TestSessaoApp::zerarJanela() {
    QFETCH(bool, semana);
    QFETCH(bool, temJanela);
    QJsonObject uso = usoDePlano();
    // Rebuilds the windows with only "5h" in them, so that the weekly reset has nothing to act on.
    if (!temJanela)
        uso.insert(u"janelas"_s, QJsonObject{{u"5h"_s, uso[u"janelas"_s][u"5h"_s]}});
    m_servico->dados().uso = uso;
    guardar(u"sessao"_s, u"tok-1"_s);
    iniciar();
    const Uso antes = *sessao().uso();
    m_avisos->clear();
    try {
        aguardar(semana ? sessao().zerarSemana() : sessao().zerar5h());
        // Reached only when the reset did not throw, which is wrong for the row without the
        // window; the check in the catch covers the opposite case.
        QVERIFY(temJanela);
    } catch (const ErroApi& e) {
        QVERIFY2(!temJanela, qPrintable(e.texto()));
        QCOMPARE(e.codigo(), u"sem_janela"_s);
        QCOMPARE(sessao().uso().value_or(Uso{}), antes);
        QCOMPARE(m_avisos->count(), 0);
        return;
    }
    const auto& janela = semana ? sessao().uso()->janelaSemana : sessao().uso()->janela5h;
    QCOMPARE(janela.value_or(JanelaDeUso{}).usadoMilli, 0);
    QCOMPARE(m_avisos->count(), 1);
}

// The locale counts by its language part, in any case: "es_MX.UTF-8" gives "es" and "EN" gives
// "en". A language without a translation falls back to "pt". A stored choice wins unless it is
// unknown, as "fr" is, and then the locale decides.
void TestSessaoApp::idiomaDaAbertura_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("guardado"); // the setting "idioma", "" for none
    QTest::addColumn<QString>("idioma");
    QTest::newRow("pt_BR") << u"pt_BR"_s << QString() << u"pt"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << QString() << u"pt"_s;
    QTest::newRow("EN") << u"EN"_s << QString() << u"en"_s;
    QTest::newRow("es_MX.UTF-8") << u"es_MX.UTF-8"_s << QString() << u"es"_s;
    QTest::newRow("iw, hoje he") << u"iw"_s << QString() << u"pt"_s;
    QTest::newRow("guardado vence") << u"en_US"_s << u"es"_s << u"es"_s;
    QTest::newRow("guardado desconhecido") << u"en_US"_s << u"fr"_s << u"en"_s;
}

void TestSessaoApp::idiomaDaAbertura() {
    QFETCH(QString, locale);
    QFETCH(QString, guardado);
    QFETCH(QString, idioma);
    costuras().localeDoSistema = locale;
    if (!guardado.isEmpty())
        aguardar(Guardar::definirTexto(u"idioma"_s, guardado));
    // The session from init() predates the new locale and the stored setting, so a fresh one is
    // made to read them.
    novaSessao();
    // No real language, so a start that failed to set the language could not pass by finding the
    // right one already there.
    T::idioma = u"xx"_s;
    iniciar();
    QCOMPARE(T::idioma, idioma);
    // Nothing is stored for the system's language.
    QCOMPARE(Guardar::texto(u"idioma"_s), guardado);
}

// An empty "guardado" stands for a refused change. "fr" changes nothing and tells nobody; with a
// session the account on the service is updated as well, while an access key changes the language
// on this machine only.
void TestSessaoApp::trocarIdioma_data() {
    QTest::addColumn<QString>("idioma");
    QTest::addColumn<bool>("comSessao"); // else signed in with an access key
    QTest::addColumn<QString>("guardado");
    QTest::addColumn<int>("avisos");
    QTest::addColumn<QStringList>("chamadas");
    QTest::newRow("fr nao existe") << u"fr"_s << true << QString() << 0 << QStringList{};
    QTest::newRow("es com sessao")
        << u"es"_s << true << u"es"_s << 1 << QStringList{u"POST conta.php atualizar"_s};
    QTest::newRow("en com chave") << u"en"_s << false << u"en"_s << 1 << QStringList{};
}

void TestSessaoApp::trocarIdioma() {
    QFETCH(QString, idioma);
    QFETCH(bool, comSessao);
    QFETCH(QString, guardado);
    QFETCH(int, avisos);
    QFETCH(QStringList, chamadas);
    guardar(comSessao ? u"sessao"_s : u"chave_proxy"_s, comSessao ? u"tok-1"_s : kChave);
    iniciar();
    m_servico->limparPedidos();
    m_avisos->clear();
    aguardar(sessao().trocarIdioma(idioma));
    // An empty "guardado" means the change was refused, so the language must still be the "pt" of
    // the start.
    QCOMPARE(T::idioma, guardado.isEmpty() ? u"pt"_s : guardado);
    QCOMPARE(Guardar::texto(u"idioma"_s), guardado);
    QCOMPARE(m_avisos->count(), avisos);
    QCOMPARE(this->chamadas(), chamadas);
    if (!chamadas.isEmpty())
        QCOMPARE(m_servico->dados().conta.value(u"idioma"_s).toString(), idioma);
}

// The agent's mode and the permission mode move together: "total" goes with "permitir", and the
// other agent modes go with "perguntar". Changing either one must bring the other along, as each
// row shows.
void TestSessaoApp::modosEmPasso_data() {
    QTest::addColumn<QString>("escolha"); // "permissao:<nome>" or "agente:<nome>"
    QTest::addColumn<QString>("modoAgente");
    QTest::addColumn<QString>("permissoes");
    QTest::newRow("permitir") << u"permissao:permitir"_s << u"total"_s << u"permitir"_s;
    QTest::newRow("perguntar") << u"permissao:perguntar"_s << u"perguntar"_s << u"perguntar"_s;
    QTest::newRow("editar") << u"agente:editar"_s << u"editar"_s << u"perguntar"_s;
    QTest::newRow("total") << u"agente:total"_s << u"total"_s << u"permitir"_s;
    QTest::newRow("planejar") << u"agente:planejar"_s << u"planejar"_s << u"perguntar"_s;
}

void TestSessaoApp::modosEmPasso() {
    QFETCH(QString, escolha);
    QFETCH(QString, modoAgente);
    QFETCH(QString, permissoes);
    iniciar();
    QCOMPARE(sessao().modoDoAgente(), ModoDoAgente::perguntar);
    QCOMPARE(sessao().permissoes(), ModoPermissao::perguntar);
    m_avisos->clear();
    // Takes the part after the colon, so "agente:editar" gives "editar". The lookups below
    // dereference their result, so each row has to use a name they know.
    const QString nome = escolha.section(u':', 1);
    if (escolha.startsWith(u"permissao"_s))
        aguardar(sessao().trocarPermissoes(*modoPermissaoDeNome(nome)));
    else
        aguardar(sessao().trocarModoDoAgente(*modoDoAgenteDeNome(nome)));
    // Two settings change but listeners are told once, so they do not see one mode updated without
    // the other.
    QCOMPARE(m_avisos->count(), 1);
    QCOMPARE(Guardar::texto(u"modo_agente"_s), modoAgente);
    QCOMPARE(Guardar::texto(u"permissoes"_s), permissoes);
    QCOMPARE(nomeDoModo(sessao().modoDoAgente()), modoAgente);
    QCOMPARE(nomeDoModo(sessao().permissoes()), permissoes);

    // The next start reads both back.
    novaSessao();
    iniciar();
    QCOMPARE(nomeDoModo(sessao().modoDoAgente()), modoAgente);
    QCOMPARE(nomeDoModo(sessao().permissoes()), permissoes);
}

void TestSessaoApp::aparencia() {
    iniciar();
    QCOMPARE(sessao().aparencia(), Aparencia::escuro);
    // The addresses are compared, not the colours: cores() must hand out the shared palette
    // itself.
    QCOMPARE(&sessao().cores(), &Cores::escuras());
    m_avisos->clear();
    aguardar(sessao().trocarAparencia(Aparencia::claro));
    QCOMPARE(m_avisos->count(), 1);
    QCOMPARE(&sessao().cores(), &Cores::claras());
    QCOMPARE(Guardar::texto(u"aparencia"_s), u"claro"_s);
    novaSessao();
    iniciar();
    QCOMPARE(sessao().aparencia(), Aparencia::claro);

    // A stored name that is none of the three reads as dark.
    aguardar(Guardar::definirTexto(u"aparencia"_s, u"azul"_s));
    novaSessao();
    iniciar();
    QCOMPARE(sessao().aparencia(), Aparencia::escuro);
}

// A light appearance stored, a session token held and a service that never answers: the start
// puts the light palette in force and says so before any answer, not when the account comes.
void TestSessaoApp::aparenciaGuardadaSemEsperarOServico() {
    aguardar(Guardar::definirTexto(u"aparencia"_s, u"claro"_s));
    guardar(u"sessao"_s, u"tok-1"_s);
    novaSessao();
    RespostaFalsa calado;
    calado.nuncaResponde = true;
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, calado);
    m_servico->rota("GET", u"/api/app.php?acao=config"_s, calado);
    // Records the palette in force at each notification. A signal count alone would not show
    // whether the light colours were already there when listeners were told.
    std::vector<const Cores*> avisadas;
    connect(m_sessao.get(), &SessaoApp::mudou, this,
            [&] { avisadas.push_back(&sessao().cores()); });

    // Kept in a variable and not waited for, since the service never answers. The task must stay
    // alive while the test looks at the state halfway through.
    QCoro::Task<> inicio = sessao().iniciar();
    TV_ESPERAR(!avisadas.empty(), 30000, descrever());
    QCOMPARE(avisadas.front(), &Cores::claras());
    QCOMPARE(sessao().estado(), EstadoSessao::conferindo);
    // The start is still pending, so the notification seen above cannot have come from an answer.
    QVERIFY2(!inicio.isReady(), qPrintable(descrever()));

    // The service goes away: the start ends, still light.
    m_servico.reset();
    aguardar(std::move(inicio));
    QCOMPARE(&sessao().cores(), &Cores::claras());
}

void TestSessaoApp::aparenciaDoSistemaSegueODesktop() {
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    // The portal starts at colour scheme 2, a preference for light, and 1 is dark. These are the
    // values of the desktop portal's appearance setting, and the palettes checked below follow
    // them.
    PortalFalso portal(m_amb->raiz(), 2);
    QVERIFY2(portal.erro().isEmpty(), qPrintable(portal.erro()));
    const QString semBarramento = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_amb->definir("DBUS_SESSION_BUS_ADDRESS", portal.endereco());
    PreferenciasDoDesktop desktop;
    // Only the reader may know this bus: the vault's keychain library would keep a connection
    // to it and end the process when the bus goes away with the fake.
    m_amb->definir("DBUS_SESSION_BUS_ADDRESS", semBarramento);
    // The reader gets its value asynchronously. Waiting here makes sure that the session starts
    // with the portal's answer and not with whatever holds before it.
    TV_ESPERAR(desktop.lido(), 30000, u"the portal was not read"_s);
    novaSessao(&desktop);
    iniciar();
    aguardar(sessao().trocarAparencia(Aparencia::sistema));
    QCOMPARE(&sessao().cores(), &Cores::claras());
    QCOMPARE(Guardar::texto(u"aparencia"_s), u"sistema"_s);

    // The desktop turns dark: the session tells its listeners.
    m_avisos->clear();
    portal.mudarEsquema(1);
    TV_ESPERAR(m_avisos->count() > 0, 30000, u"no notification"_s);
    QCOMPARE(&sessao().cores(), &Cores::escuras());
    m_sessao.reset(); // before the desktop reader it follows
}

// The label comes from the plan's level: "20x" and "1x" have names of their own, while "5x" and
// even the unknown "10x" show the level itself. An administrator's plan wins over the level, and
// without a plan the free tier decides.
void TestSessaoApp::rotuloDoPlano_data() {
    QTest::addColumn<QJsonValue>("plano"); // the account's "plano"
    QTest::addColumn<bool>("gratis");      // the usage has a free tier
    QTest::addColumn<QString>("rotulo");
    QTest::newRow("20x") << QJsonValue(plano(u"20x"_s)) << false << u"Plano Pro Max"_s;
    QTest::newRow("1x") << QJsonValue(plano(u"1x"_s)) << false << u"Plano Pro"_s;
    QTest::newRow("5x") << QJsonValue(plano(u"5x"_s)) << false << u"Plano Pro 5x"_s;
    QTest::newRow("10x fora da tabela")
        << QJsonValue(plano(u"10x"_s)) << false << u"Plano Pro 10x"_s;
    QTest::newRow("admin") << QJsonValue(plano(u"20x"_s, true)) << false << u"Plano Admin"_s;
    QTest::newRow("sem plano") << QJsonValue() << false << u"Créditos de teste"_s;
    QTest::newRow("sem plano, gratis") << QJsonValue() << true << u"Plano Grátis"_s;
}

void TestSessaoApp::rotuloDoPlano() {
    QFETCH(QJsonValue, plano);
    QFETCH(bool, gratis);
    QFETCH(QString, rotulo);
    m_servico->dados().conta = contaComPlano(plano);
    // The fake's usual usage includes a free tier, so it is taken out for the rows that do not
    // want one.
    if (!gratis)
        m_servico->dados().uso.remove(u"gratis"_s);
    guardar(u"sessao"_s, u"tok-1"_s);
    iniciar();
    QCOMPARE(sessao().estado(), EstadoSessao::dentro);
    QCOMPARE(sessao().rotuloDoPlano(), rotulo);
}

void TestSessaoApp::aberturaSemRedeTentaDeNovo_data() {
    QTest::addColumn<int>("depois"); // what the service answers once it is back
    QTest::addColumn<EstadoSessao>("estado");
    QTest::newRow("volta") << 200 << EstadoSessao::dentro;
    QTest::newRow("sessao perdida") << 401 << EstadoSessao::fora;
}

// An opening without network neither signs the person in nor out: the state stays at conferindo
// and the session retries on its own until an answer settles it.
void TestSessaoApp::aberturaSemRedeTentaDeNovo() {
    QFETCH(int, depois);
    QFETCH(EstadoSessao, estado);
    guardar(u"sessao"_s, u"tok-1"_s);
    RespostaFalsa derrubar;
    derrubar.derrubar = true;
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, derrubar);
    const auto perguntas = [this] { return m_servico->pedidosPara(u"/api/conta.php"_s).size(); };

    iniciar();
    QCOMPARE(sessao().estado(), EstadoSessao::conferindo);
    QVERIFY(sessao().semRede());
    // It keeps asking by itself.
    TV_ESPERAR(perguntas() >= 3, 30000, descrever());
    QCOMPARE(sessao().estado(), EstadoSessao::conferindo);

    if (depois == 200)
        m_servico->imitarServico();
    else
        m_servico->rota("GET", u"/api/conta.php?acao=eu"_s,
                        RespostaFalsa::json({{u"ok"_s, false}}, depois));
    TV_ESPERAR(sessao().estado() != EstadoSessao::conferindo, 30000, descrever());
    QCOMPARE(sessao().estado(), estado);
    QCOMPARE(sessao().conta().has_value(), estado == EstadoSessao::dentro);
    QCOMPARE(sessao().relogioLigado(), estado == EstadoSessao::dentro);
    // A 401 signs the person out without clearing the offline mark left by the failed attempts;
    // only a good answer clears it. In recarregarQueFalha the mark was never set, so it is false
    // there after the same status.
    QCOMPARE(sessao().semRede(), estado != EstadoSessao::dentro);

    // No more retries once the state has left conferindo.
    const qsizetype feitas = perguntas();
    // One second is five times the longest retry interval of 200 ms, enough for a forgotten retry
    // to show up as a new request.
    QTest::qWait(1000);
    QCOMPARE(perguntas(), feitas);
}

void TestSessaoApp::sairDuranteATentativa() {
    guardar(u"sessao"_s, u"tok-1"_s);
    RespostaFalsa derrubar;
    derrubar.derrubar = true;
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, derrubar);
    iniciar();
    QCOMPARE(sessao().estado(), EstadoSessao::conferindo);

    // The next retry's answer is on its way, a good one, when the person signs out.
    bool perguntou = false;
    // The handler notes that the request has arrived, so the test can sign out exactly while the
    // answer is being held back.
    m_servico->rota("GET", u"/api/conta.php?acao=eu"_s, [&](const PedidoRecebido&) {
        perguntou = true;
        RespostaFalsa r = RespostaFalsa::json({{u"ok"_s, true},
                                               {u"conta"_s, m_servico->dados().conta},
                                               {u"uso"_s, m_servico->dados().uso}});
        r.atrasoMs = 1500;
        return r;
    });
    TV_ESPERAR(perguntou, 30000, descrever());
    // A "try again" from the opening view meanwhile is allowed too.
    auto tentativa = sessao().recarregar();
    aguardar(sessao().sair());
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    aguardar(std::move(tentativa));
    // The retry runs detached, so its late answer is certain to have been handled only after this
    // wait; the checks before it could not have seen its effect.
    QVERIFY(aguardar(aguardarSoltos(30s)));
    QCOMPARE(sessao().estado(), EstadoSessao::fora);
    QVERIFY(!sessao().conta() && !sessao().uso());
    QVERIFY(!sessao().relogioLigado());
    const qsizetype feitas = m_servico->pedidosPara(u"/api/conta.php"_s).size();
    QTest::qWait(1000);
    QCOMPARE(m_servico->pedidosPara(u"/api/conta.php"_s).size(), feitas);
}

// Unlike the model tests, this one runs with the application class that QTEST_MAIN picks for the
// linked Qt modules. The moc file follows because the Q_OBJECT class is defined in this source.
QTEST_MAIN(TestSessaoApp)
#include "test_sessao_app.moc"

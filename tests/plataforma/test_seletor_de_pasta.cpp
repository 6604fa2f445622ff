// ctest-labels: plataforma
// The desktop's folder picker through the XDG desktop portal's file chooser, against a fake
// portal on a private session bus: what it is asked, the person's answers, an answer that
// comes before the call's reply, older portals' own request paths, a portal that goes away
// or never answers, and sessions without a portal.
#include "plataforma/seletor_de_pasta.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/processos_teste.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Plataforma::EscolhaDePasta;

namespace {

// How the fake answers "OpenFile".
enum class ModoDoSeletor {
    responder,      // replies with the request's path, then sends the answer
    responderAntes, // sends the answer before the reply, as a fast portal may
    caminhoProprio, // replies with a path of its own choosing (portals before 0.9)
    sair,           // replies, then leaves the bus without answering
    calar,          // replies and never answers
};

// The request object, to see the picker closed from our side.
class PedidoFalso : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    // Set once the caller closes the request. Tests expect it after a time limit and not after an
    // answer.
    bool fechado = false;
public slots:
    // Exported by its C++ name, so the capital letter is part of the D-Bus method's name.
    void Close() { fechado = true; }
};

// It lives in the test's own process and thread, so calls reach it only while the test turns the
// event loop. QDBusContext gives OpenFile the message being handled, and with it the caller's bus
// name.
class SeletorFalso : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // Only the name is kept: QDBusConnection(name) finds the open connection again, so that
    // connection must exist before the fake is used.
    explicit SeletorFalso(const QString& conexao) : m_conexao(conexao) {}

    // The test sets these three before asking for a folder. A codigo of 0 means the person chose,
    // 1 that they cancelled, and 2 that the picker ended in some other way.
    ModoDoSeletor modo = ModoDoSeletor::responder;
    uint codigo = 0;
    QVariantMap resultados;
    // What it was asked.
    QString pai, titulo, caminho;
    QVariantMap opcoes;
    PedidoFalso pedido;

public slots:
    QDBusObjectPath OpenFile(const QString& janela, const QString& t, const QVariantMap& o) {
        pai = janela;
        titulo = t;
        opcoes = o;
        // The request's path is built from the caller's bus name, without its colon and with the
        // dots replaced: ":1.42" becomes "1_42", followed by the caller's token. Caller and portal
        // can both work it out, so the caller can listen there before the reply comes.
        QString remetente = message().service().mid(1);
        remetente.replace(u'.', u'_');
        caminho = u"/org/freedesktop/portal/desktop/request/"_s + remetente + u'/' +
                  o.value(u"handle_token"_s).toString();
        if (modo == ModoDoSeletor::caminhoProprio)
            caminho = u"/org/freedesktop/portal/desktop/request/antigo/r1"_s;
        QDBusConnection c(m_conexao);
        // Exported before the reply leaves, so that the caller can close the request as soon as it
        // knows the path.
        c.registerObject(caminho, &pedido, QDBusConnection::ExportAllSlots);
        // Answering at this point sends the signal ahead of the method's own reply, which goes out
        // only on return. The timers fire 50 ms after, once the reply is on its way. The mode
        // calar matches no branch and so stays silent.
        if (modo == ModoDoSeletor::responderAntes)
            responder();
        else if (modo == ModoDoSeletor::responder || modo == ModoDoSeletor::caminhoProprio)
            QTimer::singleShot(50, this, &SeletorFalso::responder);
        else if (modo == ModoDoSeletor::sair)
            QTimer::singleShot(50, this, [c]() mutable {
                // Only the name is given up; the connection stays open. To the caller, the name
                // losing its owner is the portal leaving. The copy held by the lambda refers to
                // the same connection.
                c.unregisterService(u"org.freedesktop.portal.Desktop"_s);
            });
        return QDBusObjectPath(caminho);
    }

private:
    void responder() {
        QDBusMessage sinal =
            QDBusMessage::createSignal(caminho, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        // The signal's two arguments, in the order the portal interface defines: the response
        // code, then the results.
        sinal << codigo << resultados;
        QDBusConnection(m_conexao).send(sinal);
    }

    QString m_conexao;
};

// A private session bus with the fake portal on it (`comSeletor` false: the portal's name is
// there, its file chooser is not).
class PortalDoSeletor {
public:
    PortalDoSeletor(const QString& pasta, bool comSeletor) {
        const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        endereco = u"unix:path="_s + pasta + u"/barramento-do-seletor"_s;
        m_barramento = std::make_unique<FilhoSozinho>(dbus, argumentosDoBarramento(endereco));
        // On this early return seletor stays null, so tests must check erro before they touch it.
        if (m_barramento->pid() == 0 || !barramentoPronto(m_barramento->processo(), 20000)) {
            erro = u"dbus-daemon did not start"_s;
            return;
        }
        QDBusConnection c = QDBusConnection::connectToBus(endereco, m_nome);
        seletor = std::make_unique<SeletorFalso>(m_nome);
        if (comSeletor && !c.registerObject(u"/org/freedesktop/portal/desktop"_s, seletor.get(),
                                            QDBusConnection::ExportAllSlots))
            erro = c.lastError().message();
        // The name is claimed last, so whoever sees it on the bus finds the file chooser already
        // in place, unless the test left it out on purpose.
        if (!c.registerService(u"org.freedesktop.portal.Desktop"_s))
            erro = c.lastError().message();
    }
    // Runs before the members are destroyed, so the connection closes while the bus is still up.
    // It also frees the fixed connection name: connectToBus returns an existing connection of the
    // same name, and the next row would get one to a dead bus.
    ~PortalDoSeletor() { QDBusConnection::disconnectFromBus(m_nome); }

    QString erro;
    QString endereco;
    std::unique_ptr<SeletorFalso> seletor;

private:
    // semPortal looks up the connection by this same text, so the two must change together.
    const QString m_nome = u"seletor-falso"_s;
    std::unique_ptr<FilhoSozinho> m_barramento;
};

} // namespace

Q_DECLARE_METATYPE(ModoDoSeletor)
Q_DECLARE_METATYPE(EscolhaDePasta::Desfecho)

class TestSeletorDePasta : public QObject {
    Q_OBJECT
private slots:
    void respostas_data();
    void respostas();
    void oQueOPortalRecebe();
    void portalQueNaoResponde();
    void semPortal_data();
    void semPortal();
};

void TestSeletorDePasta::respostas_data() {
    QTest::addColumn<ModoDoSeletor>("modo");
    QTest::addColumn<uint>("codigo");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<EscolhaDePasta::Desfecho>("desfecho");
    QTest::addColumn<QString>("pasta");
    // The URI is percent-encoded UTF-8: %20 is the space, and %C3%A7%C3%A3 the two accented
    // letters. The expected path is its decoded form.
    const QStringList umaPasta{u"file:///tmp/uma%20pasta/a%C3%A7%C3%A3o"_s};
    const QString caminho = u"/tmp/uma pasta/ação"_s;
    QTest::newRow("escolhida") << ModoDoSeletor::responder << 0u << umaPasta
                               << EscolhaDePasta::escolhida << caminho;
    QTest::newRow("resposta antes da chamada")
        << ModoDoSeletor::responderAntes << 0u << umaPasta << EscolhaDePasta::escolhida << caminho;
    QTest::newRow("portal antigo, caminho dele")
        << ModoDoSeletor::caminhoProprio << 0u << umaPasta << EscolhaDePasta::escolhida << caminho;
    QTest::newRow("cancelada") << ModoDoSeletor::responder << 1u << QStringList()
                               << EscolhaDePasta::cancelada << QString();
    QTest::newRow("encerrada de outro jeito") << ModoDoSeletor::responder << 2u << QStringList()
                                              << EscolhaDePasta::cancelada << QString();
    // The portal reports success here, but the address has no local path, so the outcome is the
    // same as a cancelled picker with an empty folder.
    QTest::newRow("endereco que nao e arquivo")
        << ModoDoSeletor::responder << 0u << QStringList{u"https://exemplo.com/x"_s}
        << EscolhaDePasta::cancelada << QString();
    QTest::newRow("sem uris") << ModoDoSeletor::responder << 0u << QStringList()
                              << EscolhaDePasta::cancelada << QString();
    // Not a cancellation: nobody declined, so the outcome tells the caller that there is no
    // portal.
    QTest::newRow("portal sai com o seletor aberto")
        << ModoDoSeletor::sair << 0u << QStringList() << EscolhaDePasta::semPortal << QString();
}

void TestSeletorDePasta::respostas() {
    QFETCH(ModoDoSeletor, modo);
    QFETCH(uint, codigo);
    QFETCH(QStringList, uris);
    QFETCH(EscolhaDePasta::Desfecho, desfecho);
    QFETCH(QString, pasta);
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalDoSeletor portal(amb.raiz(), true);
    QVERIFY2(portal.erro.isEmpty(), qPrintable(portal.erro));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", portal.endereco);
    // Set before the call, because OpenFile reads the mode as soon as it is called.
    portal.seletor->modo = modo;
    portal.seletor->codigo = codigo;
    portal.seletor->resultados = {{u"uris"_s, uris}};

    const EscolhaDePasta e = aguardar(Plataforma::escolherPastaPeloPortal({.inicio = u"/tmp"_s}));
    QVERIFY2(e.desfecho == desfecho,
             qPrintable(u"desfecho %1, pasta %2"_s.arg(e.desfecho).arg(e.pasta)));
    QCOMPARE(e.pasta, pasta);
    // The request ended by an answer or by the portal leaving, so there was nothing left to close.
    QVERIFY(!portal.seletor->pedido.fechado);
}

// One folder, at the starting folder, with our title, button and window.
void TestSeletorDePasta::oQueOPortalRecebe() {
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalDoSeletor portal(amb.raiz(), true);
    QVERIFY2(portal.erro.isEmpty(), qPrintable(portal.erro));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", portal.endereco);
    // The answer does not matter in this test, and a cancellation needs no folder in the results.
    portal.seletor->codigo = 1;

    // The starting folder is 23 bytes long; with the closing NUL it makes the 24 bytes compared
    // below.
    const EscolhaDePasta e =
        aguardar(Plataforma::escolherPastaPeloPortal({.titulo = u"Abrir pasta"_s,
                                                      .inicio = u"/home/ana/meus projetos"_s,
                                                      .rotuloDoBotao = u"Abrir esta pasta"_s,
                                                      .janelaPai = u"x11:4a0001"_s}));
    QCOMPARE(e.desfecho, EscolhaDePasta::cancelada);
    const SeletorFalso& s = *portal.seletor;
    QCOMPARE(s.titulo, u"Abrir pasta"_s);
    QCOMPARE(s.pai, u"x11:4a0001"_s);
    QCOMPARE(s.opcoes.value(u"directory"_s).toBool(), true);
    // An option that was not sent also reads as false, so this accepts both.
    QCOMPARE(s.opcoes.value(u"multiple"_s).toBool(), false);
    QCOMPARE(s.opcoes.value(u"accept_label"_s).toString(), u"Abrir esta pasta"_s);
    // The portal takes file names as NUL-terminated bytes.
    QCOMPARE(s.opcoes.value(u"current_folder"_s).toByteArray(),
             QByteArray("/home/ana/meus projetos\0", 24));
    // Ties the two ends together: the token the caller sent is the last part of the path the fake
    // built from it.
    const QString token = s.opcoes.value(u"handle_token"_s).toString();
    QVERIFY2(!token.isEmpty() && s.caminho.endsWith(u'/' + token), qPrintable(s.caminho));
}

// A picker left open past the limit is closed from our side and counts as cancelled.
void TestSeletorDePasta::portalQueNaoResponde() {
    AmbienteTeste amb;
    TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
    PortalDoSeletor portal(amb.raiz(), true);
    QVERIFY2(portal.erro.isEmpty(), qPrintable(portal.erro));
    amb.definir("DBUS_SESSION_BUS_ADDRESS", portal.endereco);
    // This mode replies with the request's path but sends no answer, so only a time limit can end
    // the wait.
    portal.seletor->modo = ModoDoSeletor::calar;

    const EscolhaDePasta e = aguardar(Plataforma::escolherPastaPeloPortal(
        {.inicio = u"/tmp"_s}, std::chrono::seconds(20), std::chrono::milliseconds(300)));
    QCOMPARE(e.desfecho, EscolhaDePasta::cancelada);
    // The close request travels over the bus and may arrive after the caller has its result, so it
    // is waited for.
    TV_ESPERAR(portal.seletor->pedido.fechado, 20000, portal.seletor->caminho);
}

void TestSeletorDePasta::semPortal_data() {
    QTest::addColumn<QString>("sessao");
    QTest::newRow("sem barramento") << u""_s;
    QTest::newRow("portal sem seletor") << u"sem seletor"_s;
    QTest::newRow("barramento sem portal") << u"sem portal"_s;
}

// Whatever keeps the desktop's picker from opening sends the caller to its own dialog.
void TestSeletorDePasta::semPortal() {
    QFETCH(QString, sessao);
    AmbienteTeste amb;
    // The test's own folder holds no bus socket under the usual name, so a client that falls back
    // to this directory finds nothing.
    amb.definir("XDG_RUNTIME_DIR", amb.raiz());
    std::unique_ptr<PortalDoSeletor> portal;
    if (sessao.isEmpty()) {
        amb.remover("DBUS_SESSION_BUS_ADDRESS");
    } else {
        TV_EXIGIR(Componentes::falta(u"dbus-daemon"_s));
        // True for the session named "sem portal" as well: there the whole fake starts, and then
        // its name is taken off the bus, which leaves a working bus that nobody answers on.
        portal = std::make_unique<PortalDoSeletor>(amb.raiz(), sessao != u"sem seletor"_s);
        QVERIFY2(portal->erro.isEmpty(), qPrintable(portal->erro));
        amb.definir("DBUS_SESSION_BUS_ADDRESS", portal->endereco);
        if (sessao == u"sem portal"_s)
            QDBusConnection(u"seletor-falso"_s)
                .unregisterService(u"org.freedesktop.portal.Desktop"_s);
    }
    const EscolhaDePasta e = aguardar(Plataforma::escolherPastaPeloPortal({.inicio = u"/tmp"_s}));
    QCOMPARE(e.desfecho, EscolhaDePasta::semPortal);
    // An outcome without a portal must not carry a folder that a caller might take for a choice.
    QVERIFY(e.pasta.isEmpty());
}

// No GUI application is needed: the picker belongs to the portal, and the test only exchanges
// D-Bus messages.
QTEST_GUILESS_MAIN(TestSeletorDePasta)
#include "test_seletor_de_pasta.moc"

// The launcher signed in through the fake service with three projects: its start to the first
// painted home screen beside bare windows, and the home screen left idle.
#include "casos.h"
#include "medidas.h"

#include "dados/projetos.h"
#include "fakes/servico_falso.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QCoroProcess>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// A private session bus with an unlocked gnome-keyring on it, inside the fixture's folder: the
// launcher reads its session token from the system's credential store, as on a person's
// machine. Both daemons end with this object.
class Chaveiro {
public:
    explicit Chaveiro(AmbienteTeste& amb) {
        const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        const QString gnome = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (dbus.isEmpty() || gnome.isEmpty())
            throw std::runtime_error("dbus-daemon and gnome-keyring-daemon are needed");
        amb.definir("XDG_RUNTIME_DIR", amb.raiz());
        amb.definir("XDG_CURRENT_DESKTOP", u"GNOME"_s);
        const QString endereco = u"unix:path="_s + amb.raiz() + u"/barramento"_s;
        m_barramento.start(
            dbus, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + endereco});
        if (!m_barramento.waitForStarted(10000) ||
            !esperarAte([&] { return QFile::exists(amb.raiz() + u"/barramento"_s); }, 20000))
            throw std::runtime_error("dbus-daemon did not start");
        amb.definir("DBUS_SESSION_BUS_ADDRESS", endereco);
        m_chaveiro.setProcessChannelMode(QProcess::MergedChannels);
        m_chaveiro.start(gnome, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!m_chaveiro.waitForStarted(10000))
            throw std::runtime_error("gnome-keyring-daemon did not start");
        m_chaveiro.write("senha-do-chaveiro-do-bench");
        m_chaveiro.closeWriteChannel();
        // Nothing may ask the bus before the login keyring exists, or the bus starts a second,
        // locked daemon.
        if (!esperarAte(
                [&] { return QFile::exists(amb.raiz() + u"/dados/keyrings/login.keyring"_s); },
                30000))
            throw std::runtime_error("no login keyring");
    }
    ~Chaveiro() {
        for (QProcess* p : {&m_chaveiro, &m_barramento}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

private:
    QProcess m_barramento;
    QProcess m_chaveiro;
};

// The account signed in on the fake service, its token in the credential store, and three
// projects in the list.
struct ContaEntrada {
    AmbienteTeste amb;
    Chaveiro chaveiro{amb};
    ServicoFalso servico;

    ContaEntrada() {
        servico.imitarServico();
        servico.usarComoServico();
        bool guardou = false;
        // The keyring may refuse the first writes while it settles.
        for (int i = 0; i < 20 && !guardou; ++i) {
            aguardar(Api::guardarSessao(servico.dados().token));
            guardou = aguardar(Cofre::ler(u"sessao"_s)) == servico.dados().token;
            if (!guardou)
                esperarAte([] { return false; }, 500);
        }
        if (!guardou || Cofre::volatil())
            throw std::runtime_error("the keyring refused the session token");
        aguardar(Projetos::eu().carregar());
        for (int i = 1; i <= 3; ++i)
            aguardar(Projetos::eu().criar(u"Projeto %1"_s.arg(i)));
    }
};

struct Saida {
    qint64 inicioNs = 0;
    QByteArray linhas;
};

// Runs `programa` with the probe preloaded and `variaveis` on top of this process's
// environment, to its end, the event loop running meanwhile (the fake service answers).
QCoro::Task<Saida> comSonda(QString programa, QHash<QString, QString> variaveis, int limiteMs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(TOLVENDO_BENCH_SONDA));
    for (auto it = variaveis.cbegin(); it != variaveis.cend(); ++it)
        env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.setProgram(programa);
    p.setStandardErrorFile(QProcess::nullDevice());
    Saida s;
    s.inicioNs = monotonicoNs();
    p.start();
    co_await qCoro(p).waitForFinished(std::chrono::milliseconds(limiteMs));
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        co_await qCoro(p).waitForFinished();
    }
    s.linhas = p.readAllStandardOutput();
    co_return s;
}

// Milliseconds from the start to the probe's stamp, or -1 when it stamped nothing.
double ateOCarimbo(const Saida& s) {
    for (const QByteArray& linha : s.linhas.split('\n'))
        if (linha.startsWith("SONDA-JANELA "))
            return (linha.mid(13).toLongLong() - s.inicioNs) / 1e6;
    return -1;
}

double partida(const QString& programa, const QString& classe) {
    QHash<QString, QString> v;
    if (!classe.isEmpty())
        v.insert(u"SONDA_CLASSE"_s, classe);
    return ateOCarimbo(aguardar(comSonda(programa, v, 60000), 90000));
}

const QString lancador = QStringLiteral(TOLVENDO_BENCH_LAUNCHER);
const QString telaInicial = u"TelaInicio"_s;

} // namespace

QJsonObject casoDaPartida(int vezes) {
    ContaEntrada conta;
    const QString vazia = QStringLiteral(TOLVENDO_BENCH_JANELA_VAZIA);
    const QString rotulo = QStringLiteral(TOLVENDO_BENCH_JANELA_ROTULO);
    // One start of each first, not counted: the first start reads the libraries from disk, and
    // the launcher's first run lays out its support folder.
    partida(vazia, {});
    partida(rotulo, u"QLabel"_s);
    if (partida(lancador, telaInicial) < 0)
        throw std::runtime_error("the launcher painted no home screen");
    QJsonArray vazias, rotulos, lancadores;
    for (int i = 0; i < vezes; ++i) {
        vazias << partida(vazia, {});
        rotulos << partida(rotulo, u"QLabel"_s);
        lancadores << partida(lancador, telaInicial);
    }
    return {{u"vazia_ms"_s, vazias}, {u"rotulo_ms"_s, rotulos}, {u"lancador_ms"_s, lancadores}};
}

QJsonObject casoDoOcioso(int espera, int medida, const QString& modo) {
    ContaEntrada conta;
    const Saida s =
        aguardar(comSonda(lancador,
                          {{u"SONDA_CLASSE"_s, telaInicial},
                           {u"SONDA_OCIOSO"_s, u"%1,%2,%3"_s.arg(espera).arg(medida).arg(modo)}},
                          (espera + medida + 60) * 1000),
                 (espera + medida + 90) * 1000);
    for (const QByteArray& linha : s.linhas.split('\n'))
        if (linha.startsWith("SONDA-OCIOSO "))
            return QJsonDocument::fromJson(linha.mid(13)).object();
    throw std::runtime_error(ateOCarimbo(s) < 0 ? "the launcher painted no home screen"
                                                : "the idle probe reported nothing");
}

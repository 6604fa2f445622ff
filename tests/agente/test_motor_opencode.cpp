// ctest-labels: motor integracao
// ctest-timeout: 180
// The real agent program (`opencode acp`, pinned) driving the engine's steps, offline: its only
// model is the fake endpoint on loopback, and HOME and the XDG folders are temporary. The model
// makes the agent read a file, write one, run a command and read a missing file.
//
// With TOLVENDO_GRAVAR_TRANSCRICAO=<file> it also writes every line exchanged, as the fixture
// tests/agente/fixtures/opencode_turno.jsonl that test_motor_transcricao replays.
#include "agente/acp/acp_cliente.h"
#include "agente/acp/transporte.h"
#include "agente/motor/base_do_motor.h"
#include "fakes/modelo_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/opencode_offline.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The agent as a child in a session of its own, framed by hand so that every line both ways
// can be kept; the protocol client runs over it as its transport.
class AgenteGravado : public AcpTransporte {
public:
    AgenteGravado(const QString& programa, const QString& pasta,
                  const QMap<QString, QString>& ambiente)
        : m_programa(programa) {
        auto env = QProcessEnvironment::systemEnvironment();
        for (auto it = ambiente.begin(); it != ambiente.end(); ++it)
            env.insert(it.key(), it.value());
        m_p.setProcessEnvironment(env);
        m_p.setWorkingDirectory(pasta);
        m_p.setChildProcessModifier([] { ::setsid(); });
        QObject::connect(&m_p, &QProcess::readyReadStandardOutput, this, [this] {
            const QByteArray bytes = m_p.readAllStandardOutput();
            m_buffer += bytes;
            for (qsizetype fim; (fim = m_buffer.indexOf('\n')) >= 0;) {
                guardar(u"agente"_s, m_buffer.left(fim));
                m_buffer.remove(0, fim + 1);
            }
            emit saida(bytes);
        });
        QObject::connect(&m_p, &QProcess::readyReadStandardError, this,
                         [this] { m_erros += m_p.readAllStandardError(); });
        QObject::connect(&m_p, &QProcess::finished, this,
                         [this](int codigo) { emit acabou(codigo); });
    }
    ~AgenteGravado() override {
        QObject::disconnect(&m_p, nullptr, nullptr, nullptr);
        derrubar();
    }

    QCoro::Task<> abrir() override {
        m_p.start(m_programa, {u"acp"_s});
        if (m_p.waitForStarted(10000))
            m_pid = m_p.processId();
        co_return;
    }
    void escrever(const QByteArray& linha) override {
        guardar(u"app"_s, linha.trimmed());
        m_p.write(linha);
    }
    QCoro::Task<> encerrar() override {
        derrubar();
        co_return;
    }
    qint64 pid() const override { return m_pid; }

    const QList<QJsonObject>& linhas() const { return m_linhas; }
    QString erros() const { return QString::fromUtf8(m_erros.right(4000)); }

private:
    void derrubar() {
        m_p.closeWriteChannel();
        m_p.waitForFinished(2000);
        // Only ever its own group: it leads it (setsid).
        if (m_pid > 1 && m_pid != ::getpgrp())
            ::kill(static_cast<pid_t>(-m_pid), SIGKILL);
        m_p.waitForFinished(5000);
    }
    void guardar(const QString& de, const QByteArray& linha) {
        const QJsonDocument doc = QJsonDocument::fromJson(linha);
        if (doc.isObject())
            m_linhas << QJsonObject{{u"de"_s, de}, {u"msg"_s, doc.object()}};
    }

    QString m_programa;
    QProcess m_p;
    qint64 m_pid = 0;
    QByteArray m_buffer;
    QByteArray m_erros;
    QList<QJsonObject> m_linhas;
};

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString descrever(const QList<Passo>& passos) {
    QStringList r;
    for (const Passo& p : passos)
        r << compacto(p.paraJson());
    return r.join(u'\n');
}

} // namespace

class TestMotorOpencode : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Guardar::fechar(); }
    void turnoComFerramentasViraPassos();
};

void TestMotorOpencode::turnoComFerramentasViraPassos() {
    TV_EXIGIR(Componentes::faltaOAgente());
    const QString programa = OpencodeOffline::programa();

    AmbienteTeste amb;
    OpencodeOffline::preparar(amb);
    OpencodeOffline::semSaidaParaFora(amb);

    const QString projeto = amb.raiz() + u"/projeto"_s;
    QVERIFY(QDir().mkpath(projeto));
    escreverArquivo(projeto + u"/notas.txt"_s, "lista de compras\n");

    ModeloFalso modelo;
    RespostaModelo ler = RespostaModelo::comFerramenta(
        u"read"_s, {{u"filePath"_s, projeto + u"/notas.txt"_s}}, u"Vou ler as notas."_s);
    ler.raciocinio << u"Primeiro leio o arquivo."_s;
    modelo.enfileirar(ler, u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::comFerramenta(u"write"_s,
                                                    {{u"filePath"_s, projeto + u"/saida.txt"_s},
                                                     {u"content"_s, u"feito\n"_s}},
                                                    u"Agora escrevo."_s),
                      u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::comFerramenta(
                          u"bash"_s, {{u"command"_s, u"cat saida.txt"_s},
                                      {u"description"_s, u"Mostra o arquivo escrito"_s}}),
                      u"equilibrado"_s);
    modelo.enfileirar(
        RespostaModelo::comFerramenta(u"read"_s, {{u"filePath"_s, projeto + u"/nao_existe.txt"_s}}),
        u"equilibrado"_s);
    modelo.enfileirar(RespostaModelo::deTexto(u"Pronto: li, escrevi e rodei o comando."_s),
                      u"equilibrado"_s);
    modelo.definirPadrao(RespostaModelo::deTexto(u"Notas"_s));

    const QString chave = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString config = OpencodeOffline::escreverConfiguracao(
        amb.raiz() + u"/motores/p1"_s,
        OpencodeOffline::configuracao(modelo.urlBase(), u"TOLVENDO_CHAVE_TESTE"_s));

    // The engine's base: the transcript is emptied by hand before the prompt.
    BaseDoMotor motor(projeto, u"p1"_s, u"pt"_s, false);
    auto gravado = std::make_unique<AgenteGravado>(
        programa, projeto,
        QMap<QString, QString>{{u"OPENCODE_CONFIG"_s, config}, {u"TOLVENDO_CHAVE_TESTE"_s, chave}});
    // The engine owns the client, the client its transport: both live until motor.fechar().
    const AgenteGravado& agente = *gravado;
    auto* cliente = new AcpCliente(std::move(gravado), [](const QString&) {});
    motor.adotar(cliente);
    aguardar(cliente->iniciar());
    QVERIFY2(agente.pid() > 0, qPrintable(agente.erros()));

    // The person allows every question, from the event loop as a screen would.
    QStringList perguntas;
    QObject::connect(&motor, &BaseDoMotor::mudou, &motor, [&motor, &perguntas] {
        const PedidoPermissaoPtr p = motor.perguntas().naTela();
        if (!p || p->respondido() || perguntas.contains(QString::number(quintptr(p.get()))))
            return;
        perguntas << QString::number(quintptr(p.get()));
        QTimer::singleShot(0, p.get(), [p] { p->responder(u"once"_s); });
    });

    auto mostrar = [&] {
        QStringList r{u"steps:"_s, descrever(motor.transcricao().passos()),
                      u"reply: "_s + motor.transcricao().resposta(),
                      u"model requests: %1"_s.arg(modelo.pedidos().size()), u"lines:"_s};
        for (const QJsonObject& l : agente.linhas())
            r << compacto(l).left(400);
        r << u"stderr: "_s + agente.erros();
        return r.join(u'\n');
    };

    try {
        aguardar(cliente->chamar(u"initialize"_s,
                                 {{u"protocolVersion"_s, 1},
                                  {u"clientCapabilities"_s,
                                   QJsonObject{{u"fs"_s, QJsonObject{{u"readTextFile"_s, true},
                                                                     {u"writeTextFile"_s, true}}},
                                               {u"terminal"_s, true}}}},
                                 30s));
        const QJsonObject nova = aguardar(cliente->chamar(
            u"session/new"_s, {{u"cwd"_s, projeto}, {u"mcpServers"_s, QJsonArray()}}, 30s));
        const QString sessao = nova[u"sessionId"_s].toString();
        QVERIFY2(sessao.startsWith(u"ses_"_s), qPrintable(compacto(nova)));

        motor.transcricao().zerar();
        const QJsonObject fim = aguardar(cliente->chamar(
            u"session/prompt"_s,
            {{u"sessionId"_s, sessao},
             {u"prompt"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                  {u"text"_s, u"Leia as notas e anote."_s}}}}},
            90s));
        QVERIFY2(fim[u"stopReason"_s].toString() == u"end_turn"_s,
                 qPrintable(compacto(fim) + u"\n"_s + mostrar()));
    } catch (const AcpErro& e) {
        QFAIL(qPrintable(e.texto() + u"\n"_s + mostrar()));
    }
    // Notifications are delivered after the line that carried them; let the last ones land.
    TV_ESPERAR(motor.transcricao().resposta().contains(u"Pronto: li, escrevi e rodei o comando."_s),
               5000, mostrar());

    if (const QByteArray destino = qgetenv("TOLVENDO_GRAVAR_TRANSCRICAO"); !destino.isEmpty()) {
        QFile f(QString::fromLocal8Bit(destino));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Paths of this run's temporary folders become placeholders the replay fills in.
        for (const QJsonObject& l : agente.linhas()) {
            QString linha = compacto(l);
            // The agent also titles a finished edit with the path less its leading slash.
            linha.replace(projeto, u"@PASTA@"_s)
                .replace(projeto.mid(1), u"@PASTA_SEM_BARRA@"_s)
                .replace(amb.raiz(), u"@RAIZ@"_s);
            f.write(linha.toUtf8() + '\n');
        }
    }

    // Reading, writing and the command, each a finished step of its kind; the missing file a
    // failed read.
    const QList<Passo> passos = motor.transcricao().passos();
    auto passoDe = [&](TipoPasso tipo, const QString& texto) -> const Passo* {
        for (const Passo& p : passos)
            if (p.tipo == tipo && p.texto == texto && p.ferramenta)
                return &p;
        return nullptr;
    };
    const Passo* leu = passoDe(TipoPasso::lendo, u"notas.txt"_s);
    const Passo* escreveu = passoDe(TipoPasso::escrevendo, u"saida.txt"_s);
    const Passo* rodou = passoDe(TipoPasso::comando, u"cat saida.txt"_s);
    const Passo* faltou = passoDe(TipoPasso::lendo, u"nao_existe.txt"_s);
    QVERIFY2(leu && leu->ok == true && leu->arquivo == u"notas.txt"_s, qPrintable(mostrar()));
    QVERIFY2(escreveu && escreveu->ok == true, qPrintable(mostrar()));
    QVERIFY2(rodou && rodou->ok == true, qPrintable(mostrar()));
    QVERIFY2(faltou && faltou->ok == false, qPrintable(mostrar()));
    QVERIFY2(passos.first().tipo == TipoPasso::pensando &&
                 passos.first().texto.contains(u"Primeiro leio o arquivo."_s),
             qPrintable(mostrar()));
    QVERIFY2(motor.transcricao().ferramentasAbertas().isEmpty(), qPrintable(mostrar()));
    QVERIFY2(perguntas.size() >= 2, qPrintable(mostrar())); // the edit and the command
    QCOMPARE(lerArquivo(projeto + u"/saida.txt"_s), QByteArray("feito\n"));
    QVERIFY2(motor.transcricao().respostaAtual().startsWith(u"Vou ler as notas."_s),
             qPrintable(mostrar()));

    aguardar(motor.fechar());
}

QTEST_GUILESS_MAIN(TestMotorOpencode)
#include "test_motor_opencode.moc"

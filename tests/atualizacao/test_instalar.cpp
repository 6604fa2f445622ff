// ctest-labels: atualizacao
// The staged install: where it refuses to replace the application (in order, leaving no probe
// and copying nothing), a staged copy that says another version, and the whole road from a
// verified package to the swapped install folder, the event sent before the exit hook.
#include "assinador.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/guardar.h"
#include "pacote_teste.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"
#include "troca_teste.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The installed folder and the served package are both built with this identifier, so the tests
// here fail for reasons other than identity.
const QString kId = QString::fromUtf16(Implantacao::identificadorDoApp);
// Name prefix of the probe files whose leftovers the tests look for in the parent of the install
// folder.
const QString kSonda = u".tolvendo-escrita-"_s;

} // namespace

// The tests share one pattern: build an install or build tree, bring an updater to pronto with a
// real download, then call instalar and compare the phase, the new log lines and the files on
// disk. The fixtures are rebuilt before each test, so paths and keys do not carry over.
class TestInstalar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void motivo_data();
    void motivo();
    void foraDeUmaInstalacao();
    void copiaComOutraVersao();
    void instalar();

private:
    // Reads the whole log again on each call. Tests keep an earlier copy and take
    // mid(antes.size()), which leaves just the lines written since.
    QString log() const {
        return QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    }
    QString pasta() const { return m_amb->suporte() + u"/atualizacoes"_s; }
    // Serves a package of a signed application whose program records where it ran, with
    // `versao` in its "info.json"; an updater offered 2.0.0 downloads it to pronto.
    std::unique_ptr<Atualizador> pronto(const QString& versao,
                                        const std::function<void(Atualizador&)>& ajustar) {
        const QString app = montarApp(m_amb->raiz() + u"/release/Tolvendo"_s, kId, versao, {});
        // The program has to be in place before the signing below, because the signature covers
        // the application's files.
        escreverArquivo(app + u"/tolvendo"_s, programaQueAnota(u"novo"_s), true);
        Empacotador::assinar(app, m_chave.privada);
        const QString zip = m_amb->raiz() + u"/pacote.zip"_s;
        escreverArquivo(zip, montarZip(entradasDaPasta(app)));
        const PacoteDeTeste p = lerPacote(zip);
        RespostaFalsa r;
        r.corpo = p.bytes;
        r.tipo = "application/zip";
        m_servico->rota("GET", u"/p.zip"_s, r);
        auto a = atualizadorComOferta(m_servico->url().toString() + u"/p.zip"_s, p, u"2.0.0"_s,
                                      m_chave.publica, {}, ajustar);
        aguardar(a->baixar());
        // The helper returns a value, so the QVERIFY macros, which return nothing, cannot be used
        // here. qFatal stops the run with the log instead of handing an unusable updater to the
        // test.
        if (a->fase() != FaseAtualizacao::pronto)
            qFatal("not ready: %s", qPrintable(log()));
        return a;
    }
    // An install folder of 1.0.0 under `pai`, whose program records where it ran.
    QString instalado(const QString& pai) {
        const QString destino = montarApp(pai + u"/Tolvendo"_s, kId, u"1.0.0"_s, {});
        // The marker "antigo" tells this program from the package's "novo", both in the file's
        // content and in the record left by running it.
        escreverArquivo(destino + u"/tolvendo"_s, programaQueAnota(u"antigo"_s), true);
        return destino;
    }
    // The events the service has received so far, "<name> <props>".
    QStringList eventosRecebidos() const {
        // A request may carry several events, so they are flattened in arrival order. Requests
        // with another "acao" are skipped. Compact JSON makes an entry comparable as one string,
        // such as atualizacao_instalada {"para":"2.0.0"}.
        QStringList r;
        for (const PedidoRecebido& p : m_servico->pedidosPara(u"/api/app.php"_s))
            if (p.json().value(u"acao"_s) == u"evento"_s)
                for (const QJsonValue& e : p.json().value(u"eventos"_s).toArray())
                    r << e[u"nome"_s].toString() + u' ' +
                             QString::fromUtf8(QJsonDocument(e[u"props"_s].toObject())
                                                   .toJson(QJsonDocument::Compact));
        return r;
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    std::unique_ptr<QProcess> m_app;
    ChaveDeTeste m_chave;
};

// The environment comes first, since the key file is written under its root. The fake service is
// in place before the session is stored and analytics starts, so events can reach it.
void TestInstalar::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_servico = std::make_unique<ServicoFalso>();
    m_servico->imitarServico();
    m_servico->usarComoServico();
    Guardar::fechar();
    aguardar(Guardar::iniciar());
    aguardar(Api::guardarSessao(u"sessao-falsa"_s));
    Analytics::fechar();
    aguardar(Analytics::iniciar());
    m_chave = novaChaveDeTeste(m_amb->raiz() + u"/chave.pem"_s);
}

void TestInstalar::cleanup() {
    if (m_app) {
        m_app->kill();
        m_app->waitForFinished(5000);
        m_app.reset();
    }
    Analytics::fechar();
    // Detached tasks get up to ten seconds to finish while the service and the folders they may
    // use still exist; both are released further down.
    QVERIFY(aguardar(aguardarSoltos(10s)));
    aguardar(Api::esquecerSessao());
    Guardar::fechar();
    m_servico.reset();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestInstalar::motivo_data() {
    QTest::addColumn<QString>("destino"); // "@" stands for the test's own folder
    QTest::addColumn<QString>("codigo");  // "" for none
    QTest::newRow("transladado") << u"/private/var/folders/x/AppTranslocation/ABC/d/Tolvendo"_s
                                 << u"atual_erro_translocation"_s;
    // This path fits both the translocation and the mounted volume rule. Expecting the
    // translocation code fixes which of the two is checked first.
    QTest::newRow("translado antes de volumes")
        << u"/Volumes/x/AppTranslocation/y"_s << u"atual_erro_translocation"_s;
    QTest::newRow("volume montado") << u"/Volumes/x"_s << u"atual_erro_volumes"_s;
    QTest::newRow("pasta que não existe")
        << u"@/nao-existe/Tolvendo"_s << u"atual_erro_sem_escrita"_s;
    // The parent folder is writable here, so the refusal has to come from the destination being a
    // regular file.
    QTest::newRow("arquivo, não pasta") << u"@/apps/arquivo"_s << u"atual_erro_sem_escrita"_s;
    // Its parent refuses a new file even for root.
    QTest::newRow("pai sem escrita") << u"/proc/1"_s << u"atual_erro_sem_escrita"_s;
    // The null QString is empty, which motivo() turns into nullopt: no reason against replacing.
    QTest::newRow("instalação gravável") << u"@/apps/Tolvendo"_s << QString();
}

void TestInstalar::motivo() {
    QFETCH(QString, destino);
    QFETCH(QString, codigo);
    instalado(m_amb->raiz() + u"/apps"_s);
    escreverArquivo(m_amb->raiz() + u"/apps/arquivo"_s, "x");
    // Rows with system paths contain no "@" and go through unchanged; the others become paths
    // under this test's root.
    destino.replace(u'@', m_amb->raiz());
    Atualizador a;
    QCOMPARE(a.motivoParaNaoTrocar(destino),
             codigo.isEmpty() ? std::nullopt : std::optional<QString>(codigo));
    const QString pai = QFileInfo(destino).absolutePath();
    // The writability check may create a probe file beside the destination. None may remain,
    // whether the answer was a refusal or not.
    QCOMPARE(entradasQueComecam(pai, kSonda), QStringList());
}

void TestInstalar::foraDeUmaInstalacao() {
    // A program run from a build tree: refused before anything is copied.
    const QString construcao = m_amb->raiz() + u"/build/launcher"_s;
    // The folder holds an executable but no "info.json", so it does not look like an installed
    // application.
    escreverArquivo(construcao + u"/tolvendo"_s, "programa", true);
    auto a = pronto(u"2.0.0"_s, [&](Atualizador& a) { a.programa = construcao + u"/tolvendo"_s; });
    const QString antes = log();
    aguardar(a->instalar());
    QCOMPARE(nomeDaFase(a->fase()), u"erro"_s);
    QCOMPARE(a->codigo(), std::optional<QString>(u"atual_erro_sem_instalacao"_s));
    QVERIFY2(
        log()
            .mid(antes.size())
            .contains(
                u"atualização: atual_erro_sem_instalacao — programa fora de uma pasta instalada: "_s +
                construcao + u"/tolvendo"_s),
        qPrintable(log().mid(antes.size())));
    // A staged copy would be a sibling such as "launcher.novo", and a swap script would be
    // "instalar-<version>.sh" in the updates folder. Neither may exist after this refusal.
    QCOMPARE(entradasQueComecam(m_amb->raiz() + u"/build"_s, u"launcher."_s), QStringList());
    QCOMPARE(entradasQueComecam(pasta(), u"instalar-"_s), QStringList());
}

void TestInstalar::copiaComOutraVersao() {
    // "2.0" passes the download's check of 2.0.0 but not the staged copy's.
    const QString destino = instalado(m_amb->raiz() + u"/apps"_s);
    auto a = pronto(u"2.0"_s, [&](Atualizador& a) { a.programa = destino + u"/tolvendo"_s; });
    bool saiu = false;
    // The hook just records that it was called. The check below that it was not shows the
    // application stays open when the staged copy is refused.
    a->sairDoApp = [&]() -> QCoro::Task<> {
        saiu = true;
        co_return;
    };
    const QString antes = log();
    aguardar(a->instalar());
    QCOMPARE(nomeDaFase(a->fase()), u"erro"_s);
    QCOMPARE(a->codigo(), std::optional<QString>(u"atual_erro_instalar"_s));
    QVERIFY2(log()
                 .mid(antes.size())
                 .contains(u"atualização: atual_erro_instalar — cópia ficou com versão 2.0\n"_s),
             qPrintable(log().mid(antes.size())));
    QVERIFY(!saiu);
    QCOMPARE(entradasQueComecam(pasta(), u"instalar-"_s), QStringList());
    // The staged copy stays; the installed folder is untouched.
    QVERIFY(QFileInfo::exists(destino + u".novo/info.json"_s));
    // The program's text still holds the old marker, so its content was not replaced by the
    // package's "novo".
    QVERIFY(lerArquivo(destino + u"/tolvendo"_s).contains("antigo"));
}

void TestInstalar::instalar() {
    const QString pai = m_amb->raiz() + u"/apps"_s;
    const QString destino = instalado(pai);
    m_app = std::make_unique<QProcess>();
    // Stands in for the running application: it lives about one second, and its pid is the one the
    // swap is given to wait for.
    m_app->start(u"sleep"_s, {u"1"_s});
    QVERIFY(m_app->waitForStarted(30000));
    auto a = pronto(u"2.0.0"_s, [&](Atualizador& a) {
        a.programa = destino + u"/tolvendo"_s;
        a.pidNaTroca = m_app->processId();
    });
    QStringList eventosNoGancho;
    bool saiu = false;
    FaseAtualizacao faseNoGancho = FaseAtualizacao::parado;
    // The captures live in the lambda stored in a->sairDoApp, and the coroutine uses them after
    // its suspension. The hook must therefore not be replaced, nor the updater destroyed, until
    // instalar has finished.
    a->sairDoApp = [&]() -> QCoro::Task<> {
        // Taken at the moment the hook starts, so finding the event in this list later proves it
        // reached the service before the exit, not merely at some point.
        eventosNoGancho = eventosRecebidos();
        faseNoGancho = a->fase();
        // The exit clean-up takes a moment; the install awaits it.
        co_await QCoro::sleepFor(50ms);
        // Set after the pause on purpose: if instalar did not await the whole hook, saiu would
        // still be false when it returned.
        saiu = true;
    };
    const QString antes = log();
    aguardar(a->instalar());
    QVERIFY(saiu);
    QCOMPARE(nomeDaFase(faseNoGancho), u"instalando"_s);
    QVERIFY2(eventosNoGancho.contains(uR"(atualizacao_instalada {"para":"2.0.0"})"_s),
             qPrintable(eventosNoGancho.join(u'\n')));
    const QString script = pasta() + u"/instalar-2.0.0.sh"_s;
    QVERIFY2(log()
                 .mid(antes.size())
                 .contains(u"atualização: troca de "_s + destino + u" iniciada (script "_s +
                           script + u")\n"_s),
             qPrintable(log().mid(antes.size())));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(script).constData(), &st), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits, so the comparison demands exactly
    // owner read, write and execute and nothing else.
    QCOMPARE(st.st_mode & 07777, 0700u);

    // The script runs detached in a session of its own, outside this process group.
    const qint64 pidDoScript = AtualizadorPorDentro(*a).pidDoScript();
    QVERIFY(pidDoScript > 0);
    const pid_t sessao = ::getsid(pid_t(pidDoScript));
    // getsid gives -1 once the script has ended, and then there is nothing left to compare. The
    // guard keeps a fast script from failing the test.
    if (sessao >= 0) {
        QVERIFY(sessao != ::getsid(0));
        QVERIFY(::getpgid(pid_t(pidDoScript)) != ::getpgrp());
    }

    // Once the stand-in for the app has ended, the new version is in place and ran.
    const QString troca = pasta() + u"/troca.log"_s;
    TV_ESPERAR(mensagensDaTroca(troca).contains(u"fim"_s), 60000,
               QString::fromUtf8(lerArquivo(troca)));
    // The full list is compared, so an extra, missing or reordered step fails. Code 0 is there
    // because the recording program ends at once by itself.
    QCOMPARE(mensagensDaTroca(troca),
             (QStringList{u"começou: "_s + destino + u".novo -> "_s + destino, u"trocado"_s,
                          u"o novo saiu logo: código 0"_s, u"fim"_s}));
    TV_ESPERAR(!execucoes(pai).isEmpty(), 30000, u"the new program never ran"_s);
    QCOMPARE(execucoes(pai), QStringList{u"novo "_s + destino});
    // No sibling such as "Tolvendo.novo" is left beside the install folder once the swap is over.
    QCOMPARE(entradasQueComecam(pai, u"Tolvendo."_s), QStringList());
    QCOMPARE(entradasQueComecam(pai, kSonda), QStringList());
    // The updater object is still alive in this process and stays in the installing phase; the
    // finished swap does not move it on.
    QCOMPARE(nomeDaFase(a->fase()), u"instalando"_s);
}

QTEST_GUILESS_MAIN(TestInstalar)
#include "test_instalar.moc"

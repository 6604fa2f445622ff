// ctest-labels: atualizacao
// What the updater does with a downloaded package: the strict unpacking (names, links, caps,
// modes, exactly one application) and the verification of the application it holds (identity,
// version, the pinned key's signature over its files, the key id that stands for the signing
// team). Packages are signed by the packaging program's code with keys made here, or crafted
// entry by entry.
#include "assinador.h"
#include "atualizacao/atualizador.h"
#include "atualizador_por_dentro.h"
#include "base/assincrono.h"
#include "fakes/servico_falso.h"
#include "nucleo/analytics.h"
#include "nucleo/guardar.h"
#include "pacote_teste.h"
#include "support/ambiente_teste.h"
#include "support/config_remota_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The expected messages in verificacao_data spell this identifier out, so changing it means
// changing them too.
const QString kId = u"example.tolvendo.Tolvendo"_s;

// The mode bits of a file, as the system has them.
uint modoDe(const QString& caminho) {
    // lstat reports on the entry itself, so a symbolic link would show its own mode rather than
    // its target's.
    struct stat st {};
    // A missing file gives 0, which cannot match the modes the tests expect.
    if (::lstat(QFile::encodeName(caminho).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// Both table tests follow one path: build and sign an application, alter it or its entries, zip
// it, let baixar run the real download, and let conferirDesfecho compare phase, code and log.
// Downloading already includes unpacking and verification, so no separate step is called.
class TestPacote : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void extracao_data();
    void extracao();
    void modos();
    void verificacao_data();
    void verificacao();
    void idDoAppEmExecucao();

private:
    QString log() const {
        return QString::fromUtf8(lerArquivo(m_amb->suporte() + u"/motor.log"_s));
    }
    QString pasta() const { return m_amb->suporte() + u"/atualizacoes"_s; }
    // A signed application folder of version 2.0.0, build 5.
    QString appAssinado(const QString& nome, const QString& id = kId) {
        const QString app =
            montarApp(m_amb->raiz() + u'/' + nome + u"/Tolvendo"_s, id, u"2.0.0"_s, u"5"_s);
        // Signing comes last, so a test that edits the folder afterwards breaks the signature
        // unless it signs again.
        Empacotador::assinar(app, m_chave.privada);
        return app;
    }
    // Serves the zip `arquivo`, offers it as `versao` (with `extra` keys in the offer) to an
    // updater running 1.0.0 that `ajustar` may change, and downloads it.
    std::unique_ptr<Atualizador> baixar(const QString& arquivo, const QString& versao,
                                        const QJsonObject& extra = {},
                                        const std::function<void(Atualizador&)>& ajustar = {}) {
        // The offer is described from the same file that is served, so a refusal comes from the
        // package's contents and not from a mismatch in transfer.
        const PacoteDeTeste p = lerPacote(arquivo);
        RespostaFalsa r;
        r.corpo = p.bytes;
        r.tipo = "application/zip";
        m_servico->rota("GET", u"/p.zip"_s, r);
        auto a = atualizadorComOferta(m_servico->url().toString() + u"/p.zip"_s, p, versao,
                                      m_chave.publica, extra, ajustar);
        aguardar(a->baixar());
        // Returned in whatever phase the download ended, because most callers expect a refusal;
        // they have to check it themselves.
        return a;
    }
    // An empty `codigo` means success. Otherwise the phase, the code and one log detail must
    // agree. A failed check here returns from this helper alone, though Qt Test still marks the
    // test as failed.
    void conferirDesfecho(Atualizador& a, const QString& codigo, const QString& detalhe,
                          const QString& logAntes) {
        const QString novo = log().mid(logAntes.size());
        if (codigo.isEmpty()) {
            QVERIFY2(a.fase() == FaseAtualizacao::pronto, qPrintable(novo));
            return;
        }
        QVERIFY2(a.fase() == FaseAtualizacao::erro, qPrintable(novo));
        QCOMPARE(a.codigo(), std::optional<QString>(codigo));
        QVERIFY2(novo.contains(u"atualização: "_s + codigo + u" — "_s) && novo.contains(detalhe),
                 qPrintable(novo));
        // After a refusal the updater must not keep an application it could install later.
        QVERIFY(!AtualizadorPorDentro(a).appPronto());
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<ServicoFalso> m_servico;
    ChaveDeTeste m_chave;
};

void TestPacote::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    Guardar::fechar();
    aguardar(Guardar::iniciar());
    Analytics::fechar();
    aguardar(Analytics::iniciar());
    m_servico = std::make_unique<ServicoFalso>();
    m_chave = novaChaveDeTeste(m_amb->raiz() + u"/chave.pem"_s);
}

void TestPacote::cleanup() {
    // The downloads have ended by now, so the service goes first; the folders stay until the
    // detached tasks and the storage are done with them.
    m_servico.reset();
    Analytics::fechar();
    QVERIFY(aguardar(aguardarSoltos(10s)));
    Guardar::fechar();
    m_amb.reset();
    restaurarConfigRemota();
}

void TestPacote::extracao_data() {
    QTest::addColumn<QList<EntradaDeTeste>>("extras"); // beside a whole application; "<tmp>" is
                                                       // the test's temporary folder
    QTest::addColumn<bool>("semInfo");                 // the application lacks its info.json
    QTest::addColumn<qint64>("tetoDeBytes");           // 0: the default caps
    QTest::addColumn<qint64>("tetoDeEntradas");
    QTest::addColumn<QString>("detalhe");

    const QList<EntradaDeTeste> nada;
    const QString contagem = u"aplicativos (esperava 1)"_s;
    const QString recusada = u"extração recusada: zip_entrada_recusada"_s;
    // The extra folder has its own "info.json", so it counts as a second application beside the
    // signed one.
    QTest::newRow("two top-level folders")
        << QList<EntradaDeTeste>{{u"Outro/info.json"_s, "{}"}} << false << 0LL << 0LL
        << u"o pacote tem 2 "_s + contagem;
    // The count is the expected 1, yet the package is refused: a loose file at the top level is
    // enough.
    QTest::newRow("a file beside the folder") << QList<EntradaDeTeste>{{u"LEIAME"_s, "oi"}} << false
                                              << 0LL << 0LL << u"o pacote tem 1 "_s + contagem;
    QTest::newRow("no application folder")
        << nada << true << 0LL << 0LL << u"o pacote tem 0 "_s + contagem;
    // From the extraction folder this would land in the updates folder as "x", which extracao()
    // checks for afterwards.
    QTest::newRow("climbs out") << QList<EntradaDeTeste>{{u"../x"_s, "fora"}} << false << 0LL << 0LL
                                << recusada;
    QTest::newRow("absolute") << QList<EntradaDeTeste>{{u"<tmp>/x"_s, "fora"}} << false << 0LL
                              << 0LL << recusada;
    QTest::newRow("climbs out from inside")
        << QList<EntradaDeTeste>{{u"Tolvendo/../../x"_s, "fora"}} << false << 0LL << 0LL
        << recusada;
    // Resolved, this path would be "Tolvendo/y", inside the folder. It is refused all the same, so
    // ".." is rejected rather than worked out.
    QTest::newRow("climbs and comes back")
        << QList<EntradaDeTeste>{{u"Tolvendo/../Tolvendo/y"_s, "dentro?"}} << false << 0LL << 0LL
        << recusada;
    // 0120777 is the Unix type for a symbolic link, 0120000, plus mode 0777. The entry's content
    // is the link's target.
    QTest::newRow("symbolic link")
        << QList<EntradaDeTeste>{{u"Tolvendo/senhas"_s, "/etc/passwd", 0120777}} << false << 0LL
        << 0LL << recusada;
    // The type bits 0010000 mark a named pipe; the permission part, 0644, is ordinary, so the
    // refusal is due to the type.
    QTest::newRow("special file") << QList<EntradaDeTeste>{{u"Tolvendo/fifo"_s, "", 0010644}}
                                  << false << 0LL << 0LL << recusada;
    // The package itself is sound here and in the next row. Lowering one cap at a time shows that
    // each limit has its own error.
    QTest::newRow("past the byte cap") << nada << false << 1000LL << 0LL << u"zip_grande_demais"_s;
    QTest::newRow("past the entry cap") << nada << false << 0LL << 3LL << u"zip_entradas_demais"_s;
}

void TestPacote::extracao() {
    QFETCH(QList<EntradaDeTeste>, extras);
    QFETCH(bool, semInfo);
    QFETCH(qint64, tetoDeBytes);
    QFETCH(qint64, tetoDeEntradas);
    QFETCH(QString, detalhe);

    QList<EntradaDeTeste> entradas = entradasDaPasta(appAssinado(u"r"_s));
    // The file is removed from the entries after signing. The row still expects the application
    // count in the log, because that check comes before the signature.
    if (semInfo)
        entradas.removeIf([](const EntradaDeTeste& e) { return e.nome.endsWith(u"/info.json"_s); });
    // Copied by value because the placeholder is replaced by this run's temporary folder, known
    // just now and not when the table was built.
    for (EntradaDeTeste e : extras) {
        e.nome.replace(u"<tmp>"_s, m_amb->tmp());
        entradas << e;
    }
    const QString zip = m_amb->raiz() + u"/cru.zip"_s;
    escreverArquivo(zip, montarZip(entradas));

    const QString logAntes = log();
    auto a = baixar(zip, u"2.0.0+5"_s, {}, [&](Atualizador& a) {
        // Zero leaves the updater's own cap untouched, so a row changes just the limit it is
        // about.
        if (tetoDeBytes)
            a.limitesDoPacote.bytes = tetoDeBytes;
        if (tetoDeEntradas)
            a.limitesDoPacote.entradas = tetoDeEntradas;
    });
    conferirDesfecho(*a, u"atual_erro_integridade"_s, detalhe, logAntes);
    // Nothing outside the extraction folder.
    QVERIFY(!QFileInfo::exists(pasta() + u"/x"_s));
    QVERIFY(!QFileInfo::exists(m_amb->tmp() + u"/x"_s));
    QVERIFY(!QFileInfo::exists(pasta() + u"/Tolvendo"_s));
}

void TestPacote::modos() {
    // Only the execute bit of an entry's mode counts: never setuid, never group-writable.
    QList<EntradaDeTeste> entradas = entradasDaPasta(appAssinado(u"r"_s));
    for (EntradaDeTeste& e : entradas) {
        if (e.nome == u"Tolvendo/tolvendo"_s)
            e.modo = 0104755;
        if (e.nome == u"Tolvendo/lib/libtolvendo_app.so"_s)
            e.modo = 0100666;
    }
    const QString zip = m_amb->raiz() + u"/modos.zip"_s;
    escreverArquivo(zip, montarZip(entradas));
    const QString logAntes = log();
    auto a = baixar(zip, u"2.0.0+5"_s);
    // The modes were changed after signing, yet the package is accepted: neither change touches an
    // execute bit, the part of the mode the signature covers.
    conferirDesfecho(*a, {}, {}, logAntes);
    // The extraction folder is named after the offered version, build included.
    const QString app = pasta() + u"/Tolvendo-2.0.0+5/Tolvendo"_s;
    QCOMPARE(modoDe(app + u"/tolvendo"_s), 0755u);
    QCOMPARE(modoDe(app + u"/lib/libtolvendo_app.so"_s), 0644u);
}

void TestPacote::verificacao_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("ofertada");
    QTest::addColumn<QString>("codigo"); // "" for pronto
    QTest::addColumn<QString>("detalhe");

    const QString integridade = u"atual_erro_integridade"_s;
    const QString assinatura = u"atual_erro_assinatura"_s;
    QTest::newRow("as signed, offer with the build") << u""_s << u"2.0.0+5"_s << u""_s << u""_s;
    // An offer without a build accepts the package's 2.0.0+5. When the offer names one, as in the
    // next row, it has to match.
    QTest::newRow("offer without a build") << u""_s << u"2.0.0"_s << u""_s << u""_s;
    QTest::newRow("offer of another build")
        << u""_s << u"2.0.0+6"_s << integridade << u"versão do pacote 2.0.0+5 ≠ 2.0.0+6"_s;
    QTest::newRow("offer of another version")
        << u""_s << u"2.0.1+5"_s << integridade << u"versão do pacote 2.0.0+5 ≠ 2.0.1+5"_s;
    // Removing the file also breaks the signature, but the expected code is the integrity one,
    // since the package is no longer recognised as an application before that.
    QTest::newRow("no info.json") << u"sem info"_s << u"2.0.0+5"_s << integridade
                                  << u"o pacote tem 0 aplicativos"_s;
    // The log writes "?" for a version that could not be read.
    QTest::newRow("no version in info.json")
        << u"sem versao"_s << u"2.0.0+5"_s << integridade << u"versão do pacote ? ≠ 2.0.0+5"_s;
    // Package and offer agree with each other here, and it is still refused: the identifier is
    // compared with the running application's, and the offer cannot override that.
    QTest::newRow("another identifier, named by the offer too")
        << u"outro id"_s << u"2.0.0+5"_s << assinatura
        << u"bundle id outro.exemplo.App ≠ example.tolvendo.Tolvendo"_s;
    QTest::newRow("offer names another identifier")
        << u"oferta com outro id"_s << u"2.0.0+5"_s << assinatura
        << u"bundle id example.tolvendo.Tolvendo ≠ outro.exemplo.App (manifesto)"_s;
    // This and the next three rows cover changed, added, removed and re-moded files. They share
    // one message because the signature covers the set of files, their bytes and their execute
    // bits together.
    QTest::newRow("file changed after signing")
        << u"mudado"_s << u"2.0.0+5"_s << assinatura << u"não confere com os arquivos"_s;
    QTest::newRow("file added after signing")
        << u"acrescentado"_s << u"2.0.0+5"_s << assinatura << u"não confere com os arquivos"_s;
    QTest::newRow("file removed after signing")
        << u"removido"_s << u"2.0.0+5"_s << assinatura << u"não confere com os arquivos"_s;
    QTest::newRow("execute bit changed after signing")
        << u"modo"_s << u"2.0.0+5"_s << assinatura << u"não confere com os arquivos"_s;
    // Stops at the key id, which is not the pinned one. The next row forges the id, so there the
    // signature itself has to fail.
    QTest::newRow("signed by another key")
        << u"outra chave"_s << u"2.0.0+5"_s << assinatura << u"assinatura recusada: chave "_s;
    QTest::newRow("signature of another key under the pinned id")
        << u"id falso"_s << u"2.0.0+5"_s << assinatura << u"não confere com os arquivos"_s;
    QTest::newRow("no signature file")
        << u"sem assinatura"_s << u"2.0.0+5"_s << assinatura << u"sem arquivo de assinatura"_s;
    QTest::newRow("no pinned key")
        << u"sem chave fixada"_s << u"2.0.0+5"_s << assinatura << u"nenhuma chave fixada"_s;
    QTest::newRow("running key id differs")
        << u"id em execucao outro"_s << u"2.0.0+5"_s << assinatura << u" ≠ 0123456789abcdef"_s;
    QTest::newRow("running key id the same")
        << u"id em execucao igual"_s << u"2.0.0+5"_s << u""_s << u""_s;
    // With no key id from the running application, the offer's team takes its place and is
    // compared with the package's key id.
    QTest::newRow("no running id, offer's team the package's")
        << u"time da oferta igual"_s << u"2.0.0+5"_s << u""_s << u""_s;
    QTest::newRow("no running id, offer's team another")
        << u"time da oferta outro"_s << u"2.0.0+5"_s << assinatura << u" ≠ fedcba9876543210"_s;
}

void TestPacote::verificacao() {
    QFETCH(QString, caso);
    QFETCH(QString, ofertada);
    QFETCH(QString, codigo);
    QFETCH(QString, detalhe);

    const QString outroId = u"outro.exemplo.App"_s;
    // The other identifier is written before signing, so this package is correctly signed and
    // fails on identity alone.
    const QString app = appAssinado(u"r"_s, caso == u"outro id"_s ? outroId : kId);
    QJsonObject extra;
    std::function<void(Atualizador&)> ajustar;
    if (caso == u"sem info"_s)
        QFile::remove(app + u"/info.json"_s);
    if (caso == u"sem versao"_s) {
        escreverArquivo(app + u"/info.json"_s, R"({"identificador": "example.tolvendo.Tolvendo"})");
        // Signed again after the edit, so the missing version is the one thing wrong with the
        // package.
        Empacotador::assinar(app, m_chave.privada);
    }
    if (caso == u"outro id"_s || caso == u"oferta com outro id"_s)
        extra[u"bundle_id"_s] = outroId;
    if (caso == u"mudado"_s)
        escreverArquivo(app + u"/lib/libtolvendo_app.so"_s, QByteArray(5000, 'M'));
    if (caso == u"acrescentado"_s)
        escreverArquivo(app + u"/lib/extra.so"_s, "extra");
    if (caso == u"removido"_s)
        QFile::remove(app + u"/lib/libtolvendo_app.so"_s);
    // Owner read and write remain but the execute bit is lost. The bytes are unchanged, so just
    // the mode can give it away.
    if (caso == u"modo"_s)
        QFile::setPermissions(app + u"/tolvendo"_s, QFile::ReadOwner | QFile::WriteOwner);
    if (caso == u"outra chave"_s)
        Empacotador::assinar(app, novaChaveDeTeste(m_amb->raiz() + u"/outra.pem"_s).privada);
    if (caso == u"id falso"_s) {
        // Another key's signature, under the pinned key's id.
        Empacotador::assinar(app, novaChaveDeTeste(m_amb->raiz() + u"/outra.pem"_s).privada);
        const QByteArray lida = lerArquivo(app + u"/assinatura"_s);
        // The file starts with the key id on its own line. mid() from the newline keeps the rest,
        // so the result is the pinned id followed by the other key's signature.
        escreverArquivo(app + u"/assinatura"_s,
                        m_chave.id.toLatin1() + lida.mid(lida.indexOf('\n')));
    }
    if (caso == u"sem assinatura"_s)
        QFile::remove(app + u"/assinatura"_s);
    if (caso == u"sem chave fixada"_s)
        ajustar = [](Atualizador& a) { a.chavePublica.clear(); };
    if (caso == u"id em execucao outro"_s)
        ajustar = [](Atualizador& a) { a.teamId = u"0123456789abcdef"_s; };
    // The pinned key's id is set as the running one, the same state an updater reaches when
    // started from an install signed with that key.
    if (caso == u"id em execucao igual"_s)
        ajustar = [this](Atualizador& a) { a.teamId = m_chave.id; };
    if (caso == u"time da oferta igual"_s)
        extra[u"team_id"_s] = m_chave.id;
    if (caso == u"time da oferta outro"_s)
        extra[u"team_id"_s] = u"fedcba9876543210"_s;

    const QString zip = m_amb->raiz() + u"/pacote.zip"_s;
    // Zipped after the case's changes, so they are in the package while its hash and size still
    // match what the offer says.
    escreverArquivo(zip, montarZip(entradasDaPasta(app)));
    const QString logAntes = log();
    auto a = baixar(zip, ofertada, extra, ajustar);
    conferirDesfecho(*a, codigo, detalhe, logAntes);
}

void TestPacote::idDoAppEmExecucao() {
    // Running from a signed install folder: its key id plays the signing team.
    const QString app = appAssinado(u"instalado"_s);
    const QString construcao = m_amb->raiz() + u"/build/launcher"_s;
    escreverArquivo(construcao + u"/tolvendo"_s, "programa", true);
    // The signed install folder should give its signing key's id; the build folder has no
    // signature file, so no id is expected.
    const QList<std::pair<QString, std::optional<QString>>> casos{
        {app + u"/tolvendo"_s, m_chave.id}, {construcao + u"/tolvendo"_s, std::nullopt}};
    for (const auto& [programa, esperado] : casos) {
        Atualizador a;
        a.programa = programa;
        a.versaoAtual = Versao::doTexto(u"1.0.0"_s);
        // A source with an empty answer lets iniciar run to its end without the network; the test
        // is about what it learns from the program's folder.
        a.fonte = []() -> QCoro::Task<ManifestoDaFonte> { co_return ManifestoDaFonte{}; };
        const QString logAntes = log();
        aguardar(a.iniciar());
        QCOMPARE(a.teamId, esperado);
        // The start line in the log has to tell the same story, with a dash where there is no id.
        QVERIFY2(log().mid(logAntes.size()).contains(u" time="_s + esperado.value_or(u"—"_s)),
                 qPrintable(log().mid(logAntes.size())));
    }
}

QTEST_GUILESS_MAIN(TestPacote)
#include "test_pacote.moc"

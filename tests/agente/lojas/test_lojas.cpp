// ctest-labels: lojas
#include "agente/lojas/lojas.h"
#include "maquina/maquina.h"
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(TipoProjeto)

namespace {

const QString kChave =
    u"-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg\n"
    "-----END PRIVATE KEY-----\n"_s;

// The code and detail of the ErroLoja a call threw; "-" when it threw none.
template <class F> std::pair<QString, QString> erroDe(F&& chamar) {
    try {
        chamar();
    } catch (const ErroLoja& e) {
        return {e.codigo(), e.detalhe()};
    }
    return {u"-"_s, {}};
}

QString linhasNumeradas(int de, int ate) {
    QStringList r;
    for (int i = de; i <= ate; ++i)
        r << u"linha %1"_s.arg(i);
    return r.join(u'\n');
}

QList<ProcessoVivoPtr> comRotulo(const QString& rotulo) {
    QList<ProcessoVivoPtr> r;
    for (const auto& p : Maquina::eu().todos())
        if (p->rotulo() == rotulo)
            r << p;
    return r;
}

QString descrever(const ProcessoVivoPtr& p) {
    return u"%1 [%2] exit=%3: %4"_s.arg(p->comando(), p->pasta(),
                                        p->exitCode() ? QString::number(*p->exitCode()) : u"-"_s,
                                        p->linhas().join(u'|'));
}

// Sets a file's modification time, `segundos` after a fixed moment.
void datar(const QString& caminho, int segundos) {
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    QVERIFY(f.setFileTime(base.addSecs(segundos), QFileDevice::FileModificationTime));
}

} // namespace

class TestLojas : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void erroEFaixas();

    void compilarWeb_data();
    void compilarWeb();
    void compilarAab_data();
    void compilarAab();
    void compilarIpa_data();
    void compilarIpa();

    void acharPacotes_data();
    void acharPacotes();
    void pacoteAndroid_data();
    void pacoteAndroid();

    void enviarParaAppStore_data();
    void enviarParaAppStore();

private:
    ProjetoLocal projeto(TipoProjeto tipo = TipoProjeto::web) const {
        ProjetoLocal p;
        p.id = u"pj1"_s;
        p.nome = u"Loja"_s;
        p.pasta = m_pasta;
        p.tipo = tipo;
        return p;
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    std::unique_ptr<FerramentasFalsas> m_falsas;
    QString m_pasta;
};

void TestLojas::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_falsas = std::make_unique<FerramentasFalsas>(*m_amb);
    m_pasta = m_amb->raiz() + u"/projeto"_s;
    QDir().mkpath(m_pasta);
}

void TestLojas::cleanup() {
    m_falsas.reset();
    m_amb.reset();
}

void TestLojas::erroEFaixas() {
    QCOMPARE(ErroLoja(u"sem_aab"_s).texto(), u"ErroLoja(sem_aab)"_s);
    QCOMPARE(ErroLoja(u"sem_ferramenta"_s, u"npm"_s).texto(), u"ErroLoja(sem_ferramenta): npm"_s);
    QCOMPARE(ErroLoja(u"sem_aab"_s).tipo(), u"loja"_s);

    QCOMPARE(trilhaNaPlay(FaixaPlay::interna), u"internal"_s);
    QCOMPARE(trilhaNaPlay(FaixaPlay::fechada), u"alpha"_s);
    QCOMPARE(trilhaNaPlay(FaixaPlay::aberta), u"beta"_s);
    QCOMPARE(trilhaNaPlay(FaixaPlay::producao), u"production"_s);
}

void TestLojas::compilarWeb_data() {
    QTest::addColumn<QString>("npm"); // "falsa", "quebrada" or "" for none
    QTest::addColumn<QByteArray>("deixa");
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("erro"); // "-" when it succeeds
    QTest::addColumn<QString>("detalhe");
    QTest::addColumn<bool>("comDist");

    QByteArray trinta;
    for (int i = 1; i <= 30; ++i)
        trinta += "linha " + QByteArray::number(i) + '\n';

    QTest::newRow("sem npm") << QString() << QByteArray() << QByteArray() << 0
                             << u"sem_ferramenta"_s << u"npm"_s << false;
    QTest::newRow("com dist") << u"falsa"_s << QByteArray("dist/index.html\n") << QByteArray("ok\n")
                              << 0 << u"-"_s << QString() << true;
    QTest::newRow("sem dist") << u"falsa"_s << QByteArray() << QByteArray() << 0 << u"-"_s
                              << QString() << false;
    // Output that arrives as one chunk ending in "\n" leaves an empty entry at its end: not
    // one of the eight lines.
    QTest::newRow("falha com 30 linhas")
        << u"falsa"_s << QByteArray("dist/index.html\n") << trinta << 2 << u"build_falhou"_s
        << linhasNumeradas(23, 30) << false;
    // Blank lines are not counted (the registry keeps them as it keeps a chunk's empty end).
    QTest::newRow("falha com linhas em branco")
        << u"falsa"_s << QByteArray()
        << QByteArray("zero\num\ndois\n\ntrês\n\n\n\nquatro\n\ncinco\nseis\nsete\noito\n") << 1
        << u"build_falhou"_s << u"um\ndois\ntrês\nquatro\ncinco\nseis\nsete\noito"_s << false;
    // The detail of a start failure is the start error itself, read from the process below.
    QTest::newRow("npm que não inicia") << u"quebrada"_s << QByteArray() << QByteArray() << 0
                                        << u"build_falhou"_s << QString() << false;
}

void TestLojas::compilarWeb() {
    QFETCH(QString, npm);
    QFETCH(QByteArray, deixa);
    QFETCH(QByteArray, saida);
    QFETCH(int, codigo);
    QFETCH(QString, erro);
    QFETCH(QString, detalhe);
    QFETCH(bool, comDist);

    if (npm == u"falsa"_s)
        m_falsas->instalar(u"npm"_s);
    else if (npm == u"quebrada"_s)
        m_falsas->instalarQuebrado(u"npm"_s);
    m_falsas->reconferir();
    m_falsas->controlar(u"npm.deixa"_s, deixa);
    m_falsas->controlar(u"npm.saida"_s, saida);
    m_falsas->controlar(u"npm.codigo"_s, QByteArray::number(codigo));

    std::optional<QString> dist;
    const auto [codigoErro, detalheErro] =
        erroDe([&] { dist = aguardar(Lojas::compilarWeb(projeto())); });
    QCOMPARE(codigoErro, erro);
    QCOMPARE(dist.has_value(), comDist);
    if (comDist) {
        QCOMPARE(*dist, m_pasta + u"/dist"_s);
        QVERIFY(QFileInfo::exists(*dist + u"/index.html"_s));
    }

    const auto processos = comRotulo(u"compilando o site"_s);
    if (npm.isEmpty()) {
        QCOMPARE(detalheErro, detalhe);
        QVERIFY(processos.isEmpty());
        return;
    }
    QCOMPARE(processos.size(), 1);
    const ProcessoVivoPtr p = processos.first();
    QCOMPARE(p->pasta(), m_pasta);
    if (npm == u"quebrada"_s) {
        QCOMPARE(p->exitCode(), std::optional(127));
        QVERIFY2(!detalheErro.isEmpty(), qPrintable(descrever(p)));
        QCOMPARE(detalheErro, p->linhas().join(u'\n').trimmed());
        return;
    }
    QCOMPARE(detalheErro, detalhe);
    QCOMPARE(m_falsas->chamada(u"npm"_s), (QStringList{m_pasta, u"run"_s, u"build"_s}));
}

void TestLojas::compilarAab_data() {
    QTest::addColumn<TipoProjeto>("tipo");
    QTest::addColumn<bool>("comFlutter");
    QTest::addColumn<QStringList>("gradlews"); // relative to the project folder
    QTest::addColumn<QString>("erro");         // "-" when the build starts
    QTest::addColumn<QString>("detalhe");
    QTest::addColumn<QString>("ferramenta");
    QTest::addColumn<QStringList>("chamada"); // working folder (relative) and arguments

    const QStringList flutter{u"."_s, u"build"_s, u"appbundle"_s, u"--release"_s};
    QTest::newRow("flutter sem flutter")
        << TipoProjeto::flutter << false << QStringList{} << u"sem_ferramenta"_s << u"flutter"_s
        << QString() << QStringList{};
    QTest::newRow("flutter") << TipoProjeto::flutter << true << QStringList{u"android/gradlew"_s}
                             << u"-"_s << QString() << u"flutter"_s << flutter;
    QTest::newRow("gradlew do android")
        << TipoProjeto::web << true << QStringList{u"android/gradlew"_s, u"gradlew"_s} << u"-"_s
        << QString() << u"gradlew"_s << QStringList{u"android"_s, u"bundleRelease"_s};
    QTest::newRow("android sem gradlew, raiz com")
        << TipoProjeto::outro << false << QStringList{u"gradlew"_s, u"android/app/x"_s}
        << u"sem_ferramenta"_s << u"gradlew"_s << QString() << QStringList{};
    QTest::newRow("sem android, gradlew da raiz")
        << TipoProjeto::outro << false << QStringList{u"gradlew"_s} << u"-"_s << QString()
        << u"gradlew"_s << QStringList{u"."_s, u"bundleRelease"_s};
    QTest::newRow("nenhum gradlew")
        << TipoProjeto::web << true << QStringList{} << u"sem_ferramenta"_s << u"gradlew"_s
        << QString() << QStringList{};
}

void TestLojas::compilarAab() {
    QFETCH(TipoProjeto, tipo);
    QFETCH(bool, comFlutter);
    QFETCH(QStringList, gradlews);
    QFETCH(QString, erro);
    QFETCH(QString, detalhe);
    QFETCH(QString, ferramenta);
    QFETCH(QStringList, chamada);

    if (comFlutter)
        m_falsas->instalar(u"flutter"_s);
    m_falsas->reconferir();
    for (const QString& g : gradlews) {
        if (g.endsWith(u"gradlew"_s))
            m_falsas->instalarEm(u"gradlew"_s, m_pasta + u'/' + g);
        else
            escreverArquivo(m_pasta + u'/' + g, "outra coisa");
    }
    // The build stays up until the test lets it go: the call must not wait for it.
    m_falsas->controlar(ferramenta + u".espera"_s, "");

    ProcessoVivoPtr p;
    const auto [codigoErro, detalheErro] =
        erroDe([&] { p = aguardar(Lojas::compilarAab(projeto(tipo))); });
    QCOMPARE(codigoErro, erro);
    if (erro != u"-"_s) {
        QCOMPARE(detalheErro, detalhe);
        QVERIFY(comRotulo(u"pacote Android"_s).isEmpty());
        return;
    }
    QVERIFY(p);
    QCOMPARE(p->rotulo(), u"pacote Android"_s);
    QVERIFY2(!p->exitCode(), qPrintable(descrever(p)));
    TV_ESPERAR(!m_falsas->chamada(ferramenta).isEmpty(), 10000, descrever(p));
    m_falsas->soltar(ferramenta + u".espera"_s);
    QCOMPARE(aguardar(p->saida()), 0);

    QStringList esperada = chamada;
    esperada[0] = QDir::cleanPath(m_pasta + u'/' + chamada.first());
    QCOMPARE(m_falsas->chamada(ferramenta), esperada);
    QCOMPARE(p->pasta(), esperada.first());
}

void TestLojas::compilarIpa_data() {
    QTest::addColumn<TipoProjeto>("tipo");
    QTest::addColumn<bool>("comFlutter");
    QTest::addColumn<QString>("erro");

    QTest::newRow("web com flutter") << TipoProjeto::web << true << u"sem_ferramenta"_s;
    QTest::newRow("outro com flutter") << TipoProjeto::outro << true << u"sem_ferramenta"_s;
    QTest::newRow("flutter sem flutter") << TipoProjeto::flutter << false << u"sem_ferramenta"_s;
    QTest::newRow("flutter") << TipoProjeto::flutter << true << u"-"_s;
}

void TestLojas::compilarIpa() {
    QFETCH(TipoProjeto, tipo);
    QFETCH(bool, comFlutter);
    QFETCH(QString, erro);

    if (comFlutter)
        m_falsas->instalar(u"flutter"_s);
    m_falsas->reconferir();
    m_falsas->controlar(u"flutter.espera"_s, "");
    // flutter refuses to build an archive off macOS: the caller sees its exit code.
    m_falsas->controlar(u"flutter.codigo"_s, "1");

    ProcessoVivoPtr p;
    const auto [codigoErro, detalheErro] =
        erroDe([&] { p = aguardar(Lojas::compilarIpa(projeto(tipo))); });
    QCOMPARE(codigoErro, erro);
    if (erro != u"-"_s) {
        QCOMPARE(detalheErro, u"flutter"_s);
        QVERIFY(m_falsas->chamada(u"flutter"_s).isEmpty());
        return;
    }
    QCOMPARE(p->rotulo(), u"pacote iOS"_s);
    QVERIFY2(!p->exitCode(), qPrintable(descrever(p)));
    TV_ESPERAR(!m_falsas->chamada(u"flutter"_s).isEmpty(), 10000, descrever(p));
    m_falsas->soltar(u"flutter.espera"_s);
    QCOMPARE(aguardar(p->saida()), 1);
    QCOMPARE(m_falsas->chamada(u"flutter"_s),
             (QStringList{m_pasta, u"build"_s, u"ipa"_s, u"--release"_s}));
}

void TestLojas::acharPacotes_data() {
    // Entries relative to the project folder: "path@seconds" a file with that time, "path/"
    // a folder, "path->target@seconds" a link to a file elsewhere with that time.
    QTest::addColumn<bool>("ipa");
    QTest::addColumn<QStringList>("entradas");
    QTest::addColumn<QString>("esperado"); // relative; empty: none

    const QString b = u"build/app/outputs/bundle/release/"_s;
    const QString a = u"android/app/build/outputs/bundle/release/"_s;
    const QString r = u"app/build/outputs/bundle/release/"_s;
    QTest::newRow("o mais novo das três pastas")
        << false << QStringList{b + u"a.aab@100"_s, a + u"b.aab@200"_s, r + u"c.aab@300"_s}
        << r + u"c.aab"_s;
    QTest::newRow("empate fica com o primeiro")
        << false << QStringList{r + u"c.aab@100"_s, a + u"b.aab@100"_s, b + u"a.aab@100"_s}
        << b + u"a.aab"_s;
    QTest::newRow("android mais novo que build")
        << false << QStringList{b + u"a.aab@100"_s, a + u"b.aab@101"_s} << a + u"b.aab"_s;
    QTest::newRow("outros arquivos e pastas ignorados")
        << false
        << QStringList{b + u"a.aab@100"_s, b + u"novo.apk@900"_s, b + u"pasta.aab/"_s,
                       b + u"sub/fundo.aab@900"_s, b + u"a.aab.txt@900"_s}
        << b + u"a.aab"_s;
    QTest::newRow("link para um pacote")
        << false << QStringList{b + u"a.aab@100"_s, a + u"l.aab->fora/real.bin@200"_s}
        << a + u"l.aab"_s;
    QTest::newRow("sem pastas") << false << QStringList{u"build/x.aab@1"_s} << QString();
    QTest::newRow("ipa mais novo")
        << true
        << QStringList{u"build/ios/ipa/a.ipa@200"_s, u"build/ios/ipa/b.ipa@100"_s,
                       u"build/ios/ipa/c.aab@900"_s, b + u"d.ipa@900"_s}
        << u"build/ios/ipa/a.ipa"_s;
    QTest::newRow("sem pasta de ipa") << true << QStringList{b + u"a.aab@1"_s} << QString();
}

void TestLojas::acharPacotes() {
    QFETCH(bool, ipa);
    QFETCH(QStringList, entradas);
    QFETCH(QString, esperado);

    for (const QString& e : entradas) {
        if (e.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(m_pasta + u'/' + e));
            continue;
        }
        const QString caminho = m_pasta + u'/' + e.section(u'@', 0, 0).section(u"->"_s, 0, 0);
        const int segundos = e.section(u'@', 1).toInt();
        QString arquivo = caminho;
        if (e.contains(u"->"_s)) {
            arquivo = m_pasta + u'/' + e.section(u"->"_s, 1).section(u'@', 0, 0);
            QDir().mkpath(QFileInfo(caminho).absolutePath());
        }
        escreverArquivo(arquivo, "pacote");
        datar(arquivo, segundos);
        if (arquivo != caminho)
            QVERIFY(QFile::link(arquivo, caminho));
    }

    const ProjetoLocal p = projeto(TipoProjeto::flutter);
    const std::optional<QString> achado = ipa ? Lojas::acharIpa(p) : Lojas::acharAab(p);
    QCOMPARE(achado.value_or(QString()),
             esperado.isEmpty() ? QString() : m_pasta + u'/' + esperado);
}

void TestLojas::pacoteAndroid_data() {
    QTest::addColumn<QByteArray>("kts"); // null: no such file
    QTest::addColumn<QByteArray>("groovy");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("kts com igual e aspas duplas")
        << QByteArray("android {\n    defaultConfig {\n        applicationId = \"com.a.b\"\n")
        << QByteArray() << u"com.a.b"_s;
    QTest::newRow("groovy com espaço e aspas simples")
        << QByteArray() << QByteArray("defaultConfig {\n  applicationId 'com.c.d'\n}\n")
        << u"com.c.d"_s;
    QTest::newRow("kts sem o id passa ao groovy")
        << QByteArray("namespace = \"com.x\"\n") << QByteArray("applicationId \"com.e_f.g1\"\n")
        << u"com.e_f.g1"_s;
    QTest::newRow("kts vem primeiro") << QByteArray("applicationId=\"com.kts\"")
                                      << QByteArray("applicationId 'com.groovy'") << u"com.kts"_s;
    QTest::newRow("id com caractere fora da regra")
        << QByteArray("applicationId = \"com.a-b\"") << QByteArray() << QString();
    QTest::newRow("nenhum arquivo") << QByteArray() << QByteArray() << QString();
}

void TestLojas::pacoteAndroid() {
    QFETCH(QByteArray, kts);
    QFETCH(QByteArray, groovy);
    QFETCH(QString, esperado);

    const QString app = m_pasta + u"/android/app/"_s;
    if (!kts.isNull())
        escreverArquivo(app + u"build.gradle.kts"_s, kts);
    if (!groovy.isNull())
        escreverArquivo(app + u"build.gradle"_s, groovy);
    QCOMPARE(Lojas::pacoteAndroid(projeto()).value_or(QString()), esperado);
}

void TestLojas::enviarParaAppStore_data() {
    QTest::addColumn<bool>("comChave");
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<bool>("comXcrun");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("existente"); // a key file already there; null: none
    QTest::addColumn<QString>("erro");
    QTest::addColumn<bool>("rodou");

    const QString id = u"ABC123XYZ9"_s;
    const QString emissor = u"69a6de7e-1234-47e3-e053-5b8c7c11a4d1"_s;
    const QByteArray nada;
    QTest::newRow("sucesso") << true << id << emissor << true << 0 << nada << u"-"_s << true;
    QTest::newRow("falha") << true << id << emissor << true << 1 << nada << u"envio_falhou"_s
                           << true;
    QTest::newRow("sem xcrun") << true << id << emissor << false << 0 << nada << u"envio_falhou"_s
                               << true;
    QTest::newRow("sem chave") << false << id << emissor << true << 0 << nada << u"sem_credencial"_s
                               << false;
    QTest::newRow("Key ID com caminho")
        << true << u"../x"_s << emissor << true << 0 << nada << u"sem_credencial"_s << false;
    QTest::newRow("Key ID longo demais") << true << QString(33, u'A') << emissor << true << 0
                                         << nada << u"sem_credencial"_s << false;
    QTest::newRow("Issuer ID que parece opção")
        << true << id << u"--verbose"_s << true << 0 << nada << u"sem_credencial"_s << false;
    QTest::newRow("chave da pessoa, outra")
        << true << id << emissor << true << 0 << QByteArray("outra chave\n") << u"sem_credencial"_s
        << false;
    QTest::newRow("chave da pessoa, a mesma")
        << true << id << emissor << true << 0 << kChave.toUtf8() << u"-"_s << true;
}

void TestLojas::enviarParaAppStore() {
    QFETCH(bool, comChave);
    QFETCH(QString, keyId);
    QFETCH(QString, issuer);
    QFETCH(bool, comXcrun);
    QFETCH(int, codigo);
    QFETCH(QByteArray, existente);
    QFETCH(QString, erro);
    QFETCH(bool, rodou);

    if (comChave)
        aguardar(Cofre::gravar(u"asc_chave_p8"_s, kChave));
    else
        aguardar(Cofre::apagar(u"asc_chave_p8"_s));
    if (comXcrun)
        m_falsas->instalar(u"xcrun"_s);
    m_falsas->reconferir();
    QByteArray saida;
    for (int i = 1; i <= 10; ++i)
        saida += "linha " + QByteArray::number(i) + '\n';
    m_falsas->controlar(u"xcrun.saida"_s, saida);
    m_falsas->controlar(u"xcrun.codigo"_s, QByteArray::number(codigo));
    const QString chaves = m_amb->casa() + u"/.appstoreconnect/private_keys"_s;
    const QString arquivo = chaves + u"/AuthKey_"_s + keyId + u".p8"_s;
    if (!existente.isNull())
        escreverArquivo(arquivo, existente);
    const QString ipa = m_pasta + u"/build/ios/ipa/Loja.ipa"_s;
    escreverArquivo(ipa, "arquivo");

    QStringList progressos;
    const auto [codigoErro, detalheErro] = erroDe([&] {
        aguardar(Lojas::enviarParaAppStore([&progressos](const QString& t) { progressos << t; },
                                           ipa, keyId, issuer));
    });
    QCOMPARE(codigoErro, erro);

    const auto envios = comRotulo(u"envio iOS"_s);
    if (!rodou) {
        QCOMPARE(detalheErro, u"asc"_s);
        QVERIFY(envios.isEmpty());
        QVERIFY(progressos.isEmpty());
        QCOMPARE(m_falsas->chamada(u"xcrun"_s), QStringList());
        if (existente.isNull())
            QVERIFY2(!QFileInfo::exists(m_amb->casa() + u"/.appstoreconnect"_s), "nothing written");
        else
            QCOMPARE(lerArquivo(arquivo), existente);
        return;
    }

    QCOMPARE(progressos, QStringList{u"enviando para a App Store Connect"_s});
    QCOMPARE(envios.size(), 1);
    const ProcessoVivoPtr p = envios.first();
    QCOMPARE(p->pasta(), m_pasta + u"/build/ios/ipa"_s);
    if (comXcrun) {
        const QStringList argumentos{
            u"altool"_s, u"--upload-app"_s, u"-f"_s, ipa, u"-t"_s, u"ios"_s, u"--apiKey"_s,
            keyId,       u"--apiIssuer"_s,  issuer};
        QCOMPARE(m_falsas->chamada(u"xcrun"_s), QStringList{p->pasta()} + argumentos);
        // The mode of a key file of the person's own is theirs.
        const QByteArray vista = m_falsas->lido(u"xcrun.chave"_s);
        QCOMPARE(vista.mid(vista.indexOf('\n') + 1), kChave.toUtf8());
        if (existente.isNull())
            QCOMPARE(vista.left(vista.indexOf('\n')), "600");
    }
    if (codigo != 0)
        QCOMPARE(detalheErro, linhasNumeradas(5, 10));
    if (!comXcrun) {
        QCOMPARE(p->exitCode(), std::optional(127));
        QVERIFY2(!detalheErro.isEmpty(), qPrintable(descrever(p)));
        QCOMPARE(detalheErro, p->linhas().join(u'\n').trimmed());
    }

    // The key file lives only for the upload; the person's own stays.
    if (existente.isNull())
        QVERIFY2(QDir(chaves).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 qPrintable(QDir(chaves).entryList(QDir::AllEntries | QDir::Hidden).join(u' ')));
    else
        QCOMPARE(lerArquivo(arquivo), existente);
    for (const auto& q : Maquina::eu().todos())
        QVERIFY2(!q->comando().contains(u"PRIVATE KEY"_s), qPrintable(q->comando()));
}

QTEST_GUILESS_MAIN(TestLojas)
#include "test_lojas.moc"

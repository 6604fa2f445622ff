// ctest-labels: lojas
// The Android signing file: owner-only from its first byte, read back exactly by Java, and
// never at the cost of a signing file of the person's own.
#include "agente/lojas/lojas.h"
#include "caminhos_de_teste.h"
#include "maquina/maquina.h"
#include "nucleo/cofre.h"
#include "support/ambiente_teste.h"
#include "support/componentes.h"
#include "support/esperar.h"
#include "support/ferramentas_falsas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSenha = u" s3nh@\\=:#é\nfim"_s;
const QByteArray kDaPessoa = "storePassword=da-pessoa\nkeyAlias=minha\n# escrito à mão\n";

// What the kernel reported about the entries of one folder, in order, read after the fact.
class VigiaDePasta {
public:
    struct Evento {
        uint32_t mascara;
        QString nome;
    };

    explicit VigiaDePasta(const QString& pasta) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, QFile::encodeName(pasta).constData(),
                                            IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                                IN_MOVED_FROM | IN_MOVED_TO) < 0)
            qFatal("inotify on %s failed", qPrintable(pasta));
    }
    ~VigiaDePasta() { ::close(m_fd); }

    QList<Evento> eventos() const {
        QList<Evento> r;
        alignas(inotify_event) char bloco[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, bloco, sizeof bloco);
            if (n <= 0)
                return r;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(bloco + i);
                r << Evento{e->mask, e->len ? QFile::decodeName(e->name) : QString()};
                i += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
    }

private:
    int m_fd;
};

QString descrever(const QList<VigiaDePasta::Evento>& eventos) {
    QStringList r;
    for (const auto& e : eventos)
        r << u"%1:%2"_s.arg(e.nome).arg(e.mascara, 0, 16);
    return r.join(u' ');
}

// Sets the umask for one scope: with none, a file made without an explicit mode is readable
// by everybody, so a writer that counts on the umask shows.
class Umask {
public:
    explicit Umask(mode_t m) : m_antes(::umask(m)) {}
    ~Umask() { ::umask(m_antes); }

private:
    mode_t m_antes;
};

int modo(const QString& caminho) {
    struct stat st {};
    return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString hex(const QString& texto) {
    return QString::fromLatin1(texto.toUtf8().toHex());
}

} // namespace

class TestAssinatura : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void donoSoDesdeOPrimeiroByte();
    void javaLeOQueFoiGuardado_data();
    void javaLeOQueFoiGuardado();
    void semSenhaNadaEscrito_data();
    void semSenhaNadaEscrito();
    void arquivoDaPessoaVoltaDepoisDoBuild_data();
    void arquivoDaPessoaVoltaDepoisDoBuild();
    void buildInterrompidoDeixouOsDois();
    void apagarDeixaOQueNaoEscreveu_data();
    void apagarDeixaOQueNaoEscreveu();

private:
    ProjetoLocal projeto() const {
        ProjetoLocal p;
        p.id = u"pj1"_s;
        p.pasta = m_pasta;
        p.tipo = TipoProjeto::outro;
        return p;
    }
    QString arquivo() const { return m_pasta + u"/android/key.properties"_s; }
    QString guardado() const { return arquivo() + u".tolvendo-antes"_s; }
    void escrever(const QString& alias = u"upload"_s,
                  const QString& keystore = u"/casa/upload.jks"_s) {
        aguardar(Lojas::escreverAssinatura(projeto(), alias, keystore));
    }
    void apagar() { aguardar(Lojas::apagarAssinatura(projeto())); }
    QStringList entradasDoAndroid() const {
        return QDir(m_pasta + u"/android"_s)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    std::unique_ptr<AmbienteTeste> m_amb;
    QString m_pasta;
};

void TestAssinatura::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    m_pasta = m_amb->raiz() + u"/projeto"_s;
    QDir().mkpath(m_pasta);
    aguardar(Cofre::gravar(u"keystore_senha"_s, kSenha));
}

void TestAssinatura::cleanup() {
    m_amb.reset();
}

void TestAssinatura::donoSoDesdeOPrimeiroByte() {
    QDir().mkpath(m_pasta + u"/android"_s);
    const VigiaDePasta vigia(m_pasta + u"/android"_s);
    {
        const Umask semMascara(0);
        escrever();
    }
    const auto eventos = vigia.eventos();

    // Once a byte is in a file, its mode never changes again: it was already owner-only.
    QSet<QString> comBytes;
    bool escreveu = false;
    for (const auto& e : eventos) {
        if (e.mascara & IN_MODIFY)
            comBytes << e.nome;
        QVERIFY2(!(e.mascara & IN_ATTRIB) || !comBytes.contains(e.nome),
                 qPrintable(descrever(eventos)));
        escreveu = escreveu ||
                   (e.nome == u"key.properties"_s && (e.mascara & (IN_MOVED_TO | IN_CLOSE_WRITE)));
    }
    QVERIFY2(escreveu, qPrintable(descrever(eventos)));
    QVERIFY2(!comBytes.isEmpty(), qPrintable(descrever(eventos)));

    QCOMPARE(entradasDoAndroid(), QStringList{u"key.properties"_s});
    QCOMPARE(modo(arquivo()), 0600);
    const QByteArray bytes = lerArquivo(arquivo());
    const QList<QByteArray> linhas = bytes.split('\n');
    QCOMPARE(linhas.size(), 5); // four lines, each ended by "\n"
    QVERIFY(linhas.last().isEmpty());
    QVERIFY(linhas[0].startsWith("storePassword="));
    QVERIFY(linhas[1].startsWith("keyPassword="));
    QCOMPARE(linhas[2], "keyAlias=upload");
    QCOMPARE(linhas[3], "storeFile=/casa/upload.jks");
    QVERIFY2(!bytes.contains("é") && !bytes.contains("s3nh@\\="), bytes.constData());
}

void TestAssinatura::javaLeOQueFoiGuardado_data() {
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("keystore");

    QTest::newRow("senha com tudo") << kSenha << u"upload"_s << u"/casa/upload.jks"_s;
    QTest::newRow("brancos, tabs e retornos")
        << u"\tx\r\n!y  "_s << u" chave é"_s << u"C:\\chaves\\minha chave.jks"_s;
    QTest::newRow("fora do plano básico") << u"🔑senha\u0001"_s << u"ñ"_s << u"/tmp/ç/k.jks"_s;
}

void TestAssinatura::javaLeOQueFoiGuardado() {
    QFETCH(QString, senha);
    QFETCH(QString, alias);
    QFETCH(QString, keystore);
    TV_EXIGIR(Componentes::falta(u"java"_s, u"default-jdk-headless"_s));
    const QString java = QStandardPaths::findExecutable(u"java"_s);

    aguardar(Cofre::gravar(u"keystore_senha"_s, senha));
    escrever(alias, keystore);

    QProcess leitor;
    leitor.start(
        java,
        {QStringLiteral(TOLVENDO_TESTS_DIR) + u"/agente/lojas/LerPropriedades.java"_s, arquivo()});
    QVERIFY2(leitor.waitForFinished(120000), qPrintable(leitor.errorString()));
    QVERIFY2(leitor.exitCode() == 0, leitor.readAllStandardError().constData());
    const QString esperado =
        u"4\nstorePassword=%1\nkeyPassword=%1\nkeyAlias=%2\nstoreFile=%3\n"_s.arg(
            hex(senha), hex(alias), hex(keystore));
    QCOMPARE(QString::fromUtf8(leitor.readAllStandardOutput()), esperado);
    QCOMPARE(lerArquivo(arquivo()).count('\n'), 4);
}

void TestAssinatura::semSenhaNadaEscrito_data() {
    QTest::addColumn<bool>("vazia");
    QTest::newRow("sem entrada") << false;
    QTest::newRow("entrada vazia") << true;
}

void TestAssinatura::semSenhaNadaEscrito() {
    QFETCH(bool, vazia);
    if (vazia)
        aguardar(Cofre::gravar(u"keystore_senha"_s, QString()));
    else
        aguardar(Cofre::apagar(u"keystore_senha"_s));
    escreverArquivo(arquivo(), kDaPessoa);

    try {
        escrever();
        QFAIL("no error");
    } catch (const ErroLoja& e) {
        QCOMPARE(e.codigo(), u"sem_credencial"_s);
        QCOMPARE(e.detalhe(), u"keystore"_s);
    }
    QCOMPARE(entradasDoAndroid(), QStringList{u"key.properties"_s});
    QCOMPARE(lerArquivo(arquivo()), kDaPessoa);
}

void TestAssinatura::arquivoDaPessoaVoltaDepoisDoBuild_data() {
    QTest::addColumn<int>("codigo");
    QTest::newRow("build que deu certo") << 0;
    QTest::newRow("build que falhou") << 1;
}

void TestAssinatura::arquivoDaPessoaVoltaDepoisDoBuild() {
    QFETCH(int, codigo);
    FerramentasFalsas falsas(*m_amb);
    falsas.instalarEm(u"gradlew"_s, m_pasta + u"/android/gradlew"_s);
    falsas.controlar(u"gradlew.codigo"_s, QByteArray::number(codigo));
    escreverArquivo(arquivo(), kDaPessoa);
    QFile::setPermissions(arquivo(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    escrever();
    QCOMPARE(lerArquivo(guardado()), kDaPessoa);
    QVERIFY(lerArquivo(arquivo()).startsWith("storePassword=\\ s3nh@\\\\=:#\\u00E9\\nfim\n"));

    const ProcessoVivoPtr build = aguardar(Lojas::compilarAab(projeto()));
    QCOMPARE(aguardar(build->saida()), codigo);
    apagar();

    QCOMPARE(lerArquivo(arquivo()), kDaPessoa);
    QCOMPARE(modo(arquivo()), 0640);
    QCOMPARE(entradasDoAndroid(), (QStringList{u"gradlew"_s, u"key.properties"_s}));
    for (const auto& p : Maquina::eu().todos()) {
        QVERIFY2(!p->comando().contains(kSenha), qPrintable(p->comando()));
        QVERIFY2(!p->comando().contains(u"s3nh@"_s), qPrintable(p->comando()));
    }
}

void TestAssinatura::buildInterrompidoDeixouOsDois() {
    // An earlier run stopped mid-build: its signing file is at the path, the person's aside.
    escreverArquivo(guardado(), kDaPessoa);
    escreverArquivo(arquivo(), "storePassword=de-uma-execucao-anterior\n");

    escrever();
    QCOMPARE(lerArquivo(guardado()), kDaPessoa);
    QVERIFY(lerArquivo(arquivo()).startsWith("storePassword=\\ s3nh@"));
    QCOMPARE(modo(arquivo()), 0600);

    apagar();
    QCOMPARE(lerArquivo(arquivo()), kDaPessoa);
    QCOMPARE(entradasDoAndroid(), QStringList{u"key.properties"_s});
}

void TestAssinatura::apagarDeixaOQueNaoEscreveu_data() {
    QTest::addColumn<bool>("escreveAntes");
    QTest::addColumn<QByteArray>("depois"); // what is at the path when apagar runs
    QTest::addColumn<QStringList>("entradas");

    QTest::newRow("nada escrito nesta execução")
        << false << kDaPessoa << QStringList{u"key.properties"_s};
    QTest::newRow("mudou depois de escrito")
        << true << QByteArray("storePassword=outra\n")
        << QStringList{u"key.properties"_s, u"key.properties.tolvendo-antes"_s};
}

void TestAssinatura::apagarDeixaOQueNaoEscreveu() {
    QFETCH(bool, escreveAntes);
    QFETCH(QByteArray, depois);
    QFETCH(QStringList, entradas);
    escreverArquivo(arquivo(), kDaPessoa);
    if (escreveAntes)
        escrever();
    escreverArquivo(arquivo(), depois);

    apagar();
    QCOMPARE(lerArquivo(arquivo()), depois);
    QCOMPARE(entradasDoAndroid(), entradas);
    if (escreveAntes)
        QCOMPARE(lerArquivo(guardado()), kDaPessoa);
}

QTEST_GUILESS_MAIN(TestAssinatura)
#include "test_assinatura.moc"

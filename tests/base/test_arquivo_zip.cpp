// ctest-labels: base
// Unpacking archives that come from outside: nothing written outside the folder, no links,
// no modes from the archive, and caps that a small archive cannot get past.
#include "base/arquivo_zip.h"
#include "support/ambiente_teste.h"
#include "support/zip_teste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Arquivos = QMap<QString, QByteArray>;

// The code of the failure thrown ("" when none), and what the unpacking did otherwise.
template <class F> QString codigoDe(F&& f) {
    // Only Erro is turned into a code. Another exception type passes through and fails the test
    // instead of being taken for an expected refusal.
    try {
        f();
    } catch (const Erro& e) {
        return e.codigo();
    }
    return QString();
}

// Adds up contents only, not names or folders, which is what the unpacking's byte count and byte
// limit are compared with.
qint64 somaDosTamanhos(const Arquivos& arquivos) {
    qint64 soma = 0;
    for (const QByteArray& b : arquivos)
        soma += b.size();
    return soma;
}

} // namespace

// The alias keeps the comma between QMap's two parameters out of the macro, which would read it as
// a second argument. The declaration has to stand outside the namespace above.
Q_DECLARE_METATYPE(Arquivos)

class TestArquivoZip : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row and cleanup after it, also when the row failed, so
    // no row sees files that another one unpacked.
    void init();
    void cleanup();
    void entradasDeFora_data();
    void entradasDeFora();
    void estritoRecusaOQuePularia_data();
    void estritoRecusaOQuePularia();
    void modosDoZipNaoValem();
    void soOBitDeExecucao();
    void zipDaPastaIdaEVolta();
    void linkJaNaPastaNaoLevaParaFora();
    void falhas_data();
    void falhas();
    void doDisco();
    void zipVazioEIdaEVolta();

private:
    // Owns the temporary surroundings that the two paths below lie in; made in init and dropped in
    // cleanup.
    std::unique_ptr<AmbienteTeste> m_amb;
    QString m_raiz; // holds only the target: anything else that appears here leaked out
    QString m_alvo; // two levels down, so "../" and "a/../../" land inside m_raiz
    // Gives the paths as one string, so that comparing it with an empty one prints what leaked.
    QString vazouParaFora() const;
};

void TestArquivoZip::init() {
    m_amb = std::make_unique<AmbienteTeste>();
    // A subfolder of the temporary root, not the root itself: tests put their own archives and
    // source folders beside it without these counting as leaks.
    m_raiz = m_amb->raiz() + u"/raiz"_s;
    m_alvo = m_raiz + u"/de/alvo"_s;
    QVERIFY(QDir().mkpath(m_alvo));
}

void TestArquivoZip::cleanup() {
    m_amb.reset();
}

// Every path beneath m_raiz outside the target, links included; "" when none.
QString TestArquivoZip::vazouParaFora() const {
    QStringList fora;
    // Hidden takes in dot files and System takes in pipes, devices and broken links. Links are
    // listed but not followed.
    QDirIterator it(m_raiz, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString c = it.next();
        // The two folders made by init are expected. The slash matters: a sibling "alvo2" also
        // begins with the target's path, but not with the path and a slash, so it is reported.
        if (c != m_raiz + u"/de"_s && c != m_alvo && !c.startsWith(m_alvo + u'/'))
            fora << c;
    }
    return fora.join(u", "_s);
}

// The second column is what must lie in the target afterwards; the third holds the skipped names
// exactly as the archive spells them, in its order.
void TestArquivoZip::entradasDeFora_data() {
    QTest::addColumn<QList<EntradaDeTeste>>("entradas");
    QTest::addColumn<Arquivos>("gravados");
    QTest::addColumn<QStringList>("puladas");

    // Each archive also holds a plain file, to show the rest is still unpacked.
    const EntradaDeTeste ok{u"ok.txt"_s, "ok"};
    QTest::newRow("sobe com ..") << QList<EntradaDeTeste>{{u"../fora.txt"_s, "x"}, ok}
                                 << Arquivos{{u"ok.txt"_s, "ok"}} << QStringList{u"../fora.txt"_s};
    QTest::newRow("absoluto em /tmp")
        << QList<EntradaDeTeste>{{u"/tmp/abs.txt"_s, "x"}, ok} << Arquivos{{u"ok.txt"_s, "ok"}}
        << QStringList{u"/tmp/abs.txt"_s};
    // The path goes into "a", back out, and then one level above the target, so it comes to
    // "../fora.txt".
    QTest::newRow("sobe no meio") << QList<EntradaDeTeste>{{u"a/../../fora.txt"_s, "x"}, ok}
                                  << Arquivos{{u"ok.txt"_s, "ok"}}
                                  << QStringList{u"a/../../fora.txt"_s};
    // Comes to "b.txt", which is inside, so the default rules write it. The strict rules refuse
    // the same entry for its "..".
    QTest::newRow("volta para dentro")
        << QList<EntradaDeTeste>{{u"a/../b.txt"_s, "b"}, ok}
        << Arquivos{{u"b.txt"_s, "b"}, {u"ok.txt"_s, "ok"}} << QStringList{};
    // Mode 0120777 marks a symbolic link whose content is its destination. The link is skipped, so
    // the next entry makes a plain folder "etc" in the target and its file lands there, not in the
    // system's folder.
    QTest::newRow("link para /etc")
        << QList<EntradaDeTeste>{{u"etc"_s, "/etc", 0120777}, {u"etc/passwd"_s, "p"}, ok}
        << Arquivos{{u"etc/passwd"_s, "p"}, {u"ok.txt"_s, "ok"}} << QStringList{u"etc"_s};
    // The type bits say named pipe (0010000) and block device (0060000). Neither is created, and
    // both are reported as skipped.
    QTest::newRow("cano e dispositivo")
        << QList<EntradaDeTeste>{{u"cano"_s, "", 0010644}, {u"disco"_s, "", 0060600}, ok}
        << Arquivos{{u"ok.txt"_s, "ok"}} << QStringList{u"cano"_s, u"disco"_s};
    // "." components drop out, so both files share one folder. The entry ending in a slash makes a
    // folder even though no file lies in it.
    QTest::newRow("pastas e nomes UTF-8")
        << QList<EntradaDeTeste>{{u"vazia/"_s, "", 040700},
                                 {u"ação/café.txt"_s, "cafe"},
                                 {u"./ação/./dois.txt"_s, "2"}}
        << Arquivos{{u"ação/café.txt"_s, "cafe"}, {u"ação/dois.txt"_s, "2"}} << QStringList{};
    // Both names come to the target folder itself, which leaves nothing to write; they are
    // reported as skipped although they do not lead outside.
    QTest::newRow("o próprio alvo")
        << QList<EntradaDeTeste>{{u"./"_s, "", 040755}, {u"a/.."_s, "x"}, ok}
        << Arquivos{{u"ok.txt"_s, "ok"}} << QStringList{u"./"_s, u"a/.."_s};
}

void TestArquivoZip::entradasDeFora() {
    QFETCH(QList<EntradaDeTeste>, entradas);
    QFETCH(Arquivos, gravados);
    QFETCH(QStringList, puladas);

    // This path lies outside the temporary folder and is not removed with it. A file left by an
    // earlier run would fail the check below for no fault of this one.
    QFile::remove(u"/tmp/abs.txt"_s);
    const ZipDesempacotado r = desempacotarZip(montarZip(entradas), m_alvo);
    QCOMPARE(arquivosSob(m_alvo), gravados);
    QCOMPARE(r.puladas, puladas);
    // Folders are not counted: the row with three entries, one of them a folder, expects 2.
    QCOMPARE(r.arquivos, gravados.size());
    QCOMPARE(r.bytes, somaDosTamanhos(gravados));
    QCOMPARE(vazouParaFora(), QString());
    QVERIFY(!QFileInfo::exists(u"/tmp/abs.txt"_s));
    QVERIFY(!QFileInfo(m_alvo + u"/etc"_s).isSymLink());
    // The map of contents lists files and no folders, so the empty folder needs a check of its
    // own.
    if (QTest::currentDataTag() == QByteArray("pastas e nomes UTF-8"))
        QVERIFY(QFileInfo(m_alvo + u"/vazia"_s).isDir());
}

void TestArquivoZip::estritoRecusaOQuePularia_data() {
    // Shares the table, so an entry added there is tried under both sets of rules.
    entradasDeFora_data();
}

// The same archives under the strict rules: whatever would be skipped fails the whole
// unpacking, and so does a ".." component even where it normalises back inside.
void TestArquivoZip::estritoRecusaOQuePularia() {
    QFETCH(QList<EntradaDeTeste>, entradas);
    QFETCH(QStringList, puladas);
    // Splitting at slashes finds ".." as a whole component; a name that merely contains two dots
    // does not count.
    const bool sobe = std::any_of(entradas.begin(), entradas.end(), [](const EntradaDeTeste& e) {
        return e.nome.split(u'/').contains(u".."_s);
    });

    QFile::remove(u"/tmp/abs.txt"_s);
    const QString codigo = codigoDe([&] {
        desempacotarZip(montarZip(entradas), m_alvo, {}, RegrasDoZip{.recusarPuladas = true});
    });
    // Success is expected only where nothing is skipped and no name has "..", which in this table
    // is the row with folders and UTF-8 names. "a/../b.txt" has no skipped name and still has to
    // fail, because of sobe.
    QCOMPARE(codigo, puladas.isEmpty() && !sobe ? QString() : u"zip_entrada_recusada"_s);
    QCOMPARE(vazouParaFora(), QString());
    QVERIFY(!QFileInfo::exists(u"/tmp/abs.txt"_s));
    QVERIFY(!QFileInfo(m_alvo + u"/etc"_s).isSymLink());
}

void TestArquivoZip::modosDoZipNaoValem() {
    // Setuid, setgid and execute for everybody, one file each: the bits that could do harm if the
    // archive's modes were applied.
    const QByteArray zip = montarZip({{u"setuid.sh"_s, "#!/bin/sh\n", 0104755},
                                      {u"grupo"_s, "g", 0102775},
                                      {u"bin/exec"_s, "e", 0100777}});
    desempacotarZip(zip, m_alvo);
    for (const QString& nome : {u"setuid.sh"_s, u"grupo"_s, u"bin/exec"_s}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_alvo + u'/' + nome).constData(), &st), 0);
        // By default even the owner's execute bit is dropped, so "bin/exec", packed as 0777, must
        // come out not executable.
        QVERIFY2((st.st_mode & (S_ISUID | S_ISGID | S_IXUSR | S_IXGRP | S_IXOTH)) == 0,
                 qPrintable(u"%1 has mode %2"_s.arg(nome).arg(st.st_mode & 07777, 0, 8)));
        QVERIFY(S_ISREG(st.st_mode));
    }
}

// Keeping the execute bit keeps nothing else: never setuid, never writable by others.
void TestArquivoZip::soOBitDeExecucao() {
    const QByteArray zip = montarZip({{u"setuid.sh"_s, "#!/bin/sh\n", 0104755},
                                      {u"grupo"_s, "g", 0102775},
                                      {u"todos"_s, "t", 0100666},
                                      {u"dono"_s, "d", 0100700},
                                      {u"sem"_s, "s", 0100600}});
    desempacotarZip(zip, m_alvo, {}, RegrasDoZip{.manterExecucao = true});
    // Two outcomes are possible here: 0755 for the files packed with an execute bit and 0644 for
    // the rest. So 0700 widens to 0755, while 0666 loses write for group and others.
    const QList<std::pair<QString, uint>> esperados{{u"setuid.sh"_s, 0755},
                                                    {u"grupo"_s, 0755},
                                                    {u"todos"_s, 0644},
                                                    {u"dono"_s, 0755},
                                                    {u"sem"_s, 0644}};
    for (const auto& [nome, modo] : esperados) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_alvo + u'/' + nome).constData(), &st), 0);
        // The mask 07777 takes in setuid, setgid and sticky, so the exact comparison also proves
        // that these are off.
        QVERIFY2((st.st_mode & 07777) == modo,
                 qPrintable(u"%1 has mode %2"_s.arg(nome).arg(st.st_mode & 07777, 0, 8)));
    }
}

// A folder packed and unpacked again: the same files, each with its execute bit, under the
// root name; a link in the folder refuses the packing and leaves no archive.
void TestArquivoZip::zipDaPastaIdaEVolta() {
    const QString pasta = m_amb->raiz() + u"/app"_s;
    escreverArquivo(pasta + u"/bin/prog"_s, "elf", true);
    escreverArquivo(pasta + u"/info.json"_s, "{}");
    QVERIFY(QDir().mkpath(pasta + u"/vazia"_s));
    const QString arquivo = m_amb->raiz() + u"/app.zip"_s;
    zipDaPasta(pasta, u"Raiz"_s, arquivo);

    // Keyed by name, so the check does not depend on the order in which the folder was walked.
    QMap<QString, quint32> modos;
    for (const EntradaLida& e : lerZip(lerArquivo(arquivo)))
        modos[e.nome] = e.modo;
    // Folders have entries of their own, with a trailing slash and the type bits 040000. Without
    // one, the empty folder would be lost on the way.
    QCOMPARE(modos, (QMap<QString, quint32>{{u"Raiz/"_s, 040755},
                                            {u"Raiz/bin/"_s, 040755},
                                            {u"Raiz/bin/prog"_s, 0100755},
                                            {u"Raiz/info.json"_s, 0100644},
                                            {u"Raiz/vazia/"_s, 040755}}));
    desempacotarArquivoZip(arquivo, m_alvo, {}, RegrasDoZip{true, true});
    QCOMPARE(arquivosSob(m_alvo),
             (Arquivos{{u"Raiz/bin/prog"_s, "elf"}, {u"Raiz/info.json"_s, "{}"}}));
    QVERIFY(QFileInfo(m_alvo + u"/Raiz/bin/prog"_s).isExecutable());
    QVERIFY(QFileInfo(m_alvo + u"/Raiz/vazia"_s).isDir());

    // Added only now, since with the link in place the first packing would have been refused.
    QVERIFY(QFile::link(u"/etc/passwd"_s, pasta + u"/bin/senhas"_s));
    // The first packing left a good archive at this path. It has to go, or the last check would
    // find it and say nothing about the refused packing.
    QFile::remove(arquivo);
    QCOMPARE(codigoDe([&] { zipDaPasta(pasta, u"Raiz"_s, arquivo); }), u"zip_entrada_recusada"_s);
    QVERIFY(!QFileInfo::exists(arquivo));
}

// A link left in the folder (by anything but the archive, which makes none) is never a way
// out: the write fails instead of landing where the link points.
void TestArquivoZip::linkJaNaPastaNaoLevaParaFora() {
    // Lies beside m_raiz, where vazouParaFora does not look, so the folder is examined directly at
    // the end.
    const QString fora = m_amb->raiz() + u"/fora"_s;
    QVERIFY(QDir().mkpath(fora));
    QVERIFY(QFile::link(fora, m_alvo + u"/saida"_s));
    const QString codigo = codigoDe([&] {
        desempacotarZip(montarZip({{u"saida/x.txt"_s, "x"}}), m_alvo);
    });
    // Not a skipped entry: even under the default rules the whole unpacking fails, with a code
    // different from the strict refusal.
    QCOMPARE(codigo, u"fora_da_pasta"_s);
    // Hidden entries count too, so a temporary dot file left behind would also show.
    QVERIFY(QDir(fora).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestArquivoZip::falhas_data() {
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("maxEntradas");
    QTest::addColumn<QString>("codigo");

    // 1,048,576 zero bytes deflate to about a thousandth of that. The archive is far below the
    // 65,536 byte limit and only its unpacked size goes past it.
    const QByteArray zeros(1 << 20, '\0');
    QTest::newRow("uma entrada passa dos bytes")
        << montarZip({{u"bomba.bin"_s, zeros}}) << qint64(64 * 1024) << qint64(10)
        << u"zip_grande_demais"_s;
    // Each file fits in 1000 bytes, but 600 + 600 = 1200 does not. The first may stay on disk; the
    // second must not.
    QTest::newRow("a soma passa dos bytes")
        << montarZip({{u"a.bin"_s, QByteArray(600, 'a')}, {u"b.bin"_s, QByteArray(600, 'b')}})
        << qint64(1000) << qint64(10) << u"zip_grande_demais"_s;
    // Three files and a folder make 4 entries against a limit of 3, so folders count. The contents
    // are a few bytes, which rules out the byte limit as the cause.
    QTest::newRow("entradas demais")
        << montarZip({{u"1"_s, "1"}, {u"2"_s, "2"}, {u"3"_s, "3"}, {u"4/"_s, "", 040755}})
        << qint64(1000) << qint64(3) << u"zip_entradas_demais"_s;

    const QByteArray inteiro = montarZip({{u"a.txt"_s, QByteArray(5000, 'a')}});
    // A zip keeps its directory at the end, so half of the file has lost it.
    QTest::newRow("truncado") << inteiro.left(inteiro.size() / 2) << qint64(1 << 20) << qint64(10)
                              << u"zip_invalido"_s;
    // No bytes at all is a failure, unlike an archive without entries, which zipVazioEIdaEVolta
    // reads without one.
    QTest::newRow("vazio") << QByteArray() << qint64(1 << 20) << qint64(10) << u"zip_invalido"_s;
    QTest::newRow("não é zip") << QByteArray("<html>erro</html>") << qint64(1 << 20) << qint64(10)
                               << u"zip_invalido"_s;

    // Stored, so the bytes can be changed in place without breaking the deflate stream.
    QByteArray trocado =
        montarZip({{u"bom.txt"_s, "bom"}, {u"b.txt"_s, "conteudo-original", 0100644, false}});
    // Both texts have 17 bytes, so sizes and offsets in the archive stay right and the checksum is
    // the one thing that disagrees.
    trocado.replace("conteudo-original", "conteudo-alterado");
    QTest::newRow("checksum errado")
        << trocado << qint64(1 << 20) << qint64(10) << u"zip_corrompido"_s;
}

void TestArquivoZip::falhas() {
    QFETCH(QByteArray, zip);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, maxEntradas);
    QFETCH(QString, codigo);

    const LimitesDoZip limites{.bytes = maxBytes, .entradas = maxEntradas};
    QCOMPARE(codigoDe([&] { desempacotarZip(zip, m_alvo, limites); }), codigo);
    const Arquivos ficou = arquivosSob(m_alvo);
    // The limit also holds for what a failed unpacking leaves on disk, not just for what it
    // reports.
    QVERIFY2(somaDosTamanhos(ficou) <= maxBytes,
             qPrintable(u"%1 bytes on disk"_s.arg(somaDosTamanhos(ficou))));
    // The entry that failed is gone, and so is its temporary file.
    for (auto it = ficou.cbegin(); it != ficou.cend(); ++it)
        QVERIFY2(it.key() == u"a.bin"_s || it.key() == u"bom.txt"_s, qPrintable(it.key()));
    // The count is checked before anything is written: not even the three entries within the limit
    // appear.
    if (codigo == u"zip_entradas_demais"_s)
        QVERIFY(ficou.isEmpty());
    QCOMPARE(vazouParaFora(), QString());
}

void TestArquivoZip::doDisco() {
    const QString arquivo = m_amb->raiz() + u"/pacote.zip"_s;
    escreverArquivo(arquivo, montarZip({{u"app/bin/tolvendo"_s, "elf", 0100755},
                                        {u"../../../fora.txt"_s, "x"}}));
    const ZipDesempacotado r = desempacotarArquivoZip(arquivo, m_alvo);
    QCOMPARE(arquivosSob(m_alvo), (Arquivos{{u"app/bin/tolvendo"_s, "elf"}}));
    QCOMPARE(r.puladas, QStringList{u"../../../fora.txt"_s});
    QCOMPARE(vazouParaFora(), QString());

    // Begins with the signature of a zip entry and then breaks off, so looking at the first bytes
    // is not enough to accept a file.
    escreverArquivo(arquivo, "PK\x03\x04 cortado");
    QCOMPARE(codigoDe([&] { desempacotarArquivoZip(arquivo, m_alvo); }), u"zip_invalido"_s);
    // A file that does not exist gives the same code as one that cannot be read as a zip.
    QCOMPARE(codigoDe([&] { desempacotarArquivoZip(arquivo + u".nao"_s, m_alvo); }),
             u"zip_invalido"_s);
}

void TestArquivoZip::zipVazioEIdaEVolta() {
    ZipNaMemoria vazio;
    bool ok = false;
    // An empty list alone could also mean that reading failed; ok tells the two apart.
    QVERIFY(lerZip(vazio.fechar(), &ok).isEmpty());
    QVERIFY(ok);

    // A pattern of values from 0 to 250 that repeats every 251 bytes, so a lost or shifted block
    // shows in the comparison. The product passes 2 billion near the end, which is why the index
    // is a qsizetype and not an int.
    QByteArray binario(300'000, '\0');
    for (qsizetype i = 0; i < binario.size(); ++i)
        binario[i] = char((i * 7919) % 251);
    // Covers a file with no content, which must come back as an empty file, and a name outside
    // ASCII in a subfolder.
    const Arquivos arquivos{{u"a.txt"_s, "a"}, {u"vazio"_s, ""}, {u"sub/ação.bin"_s, binario}};
    ZipNaMemoria zip;
    for (auto it = arquivos.cbegin(); it != arquivos.cend(); ++it)
        zip.adicionar(it.key(), it.value(), 1'700'000'000);
    desempacotarZip(zip.fechar(), m_alvo);
    QCOMPARE(arquivosSob(m_alvo), arquivos);
}

QTEST_GUILESS_MAIN(TestArquivoZip)
#include "test_arquivo_zip.moc"

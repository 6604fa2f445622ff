// ctest-labels: motor
// Attachments turned into the agent's content blocks: images, text resources, links and the
// two notes, by size, extension and content; the file URI; what is not a regular file; the
// MIME table and the members' order on the wire.
#include "agente/anexo.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Bytes that are not text: every value, zeros included, repeated.
QByteArray binario(qsizetype tamanho) {
    QByteArray b(tamanho, '\0');
    // Since 7 is odd, steps of 7 modulo 256 do not repeat a value within a run of 251 bytes, and i
    // / 251 shifts each following run by one. Byte 0 is 0, byte 1 is 7, byte 37 is 259 & 255 = 3.
    // The zero at the very start marks the content as binary.
    for (qsizetype i = 0; i < tamanho; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// UTF-8 text with accents, whole lines, about `tamanho` bytes.
QByteArray textoUtf8(qsizetype tamanho) {
    const QByteArray linha = "linha com ação e café\n";
    // The line takes 25 bytes, as the three accented letters use two each. For 10 KiB that gives
    // 10240 / 25 = 409 lines, or 10225 bytes. Repeating whole lines never cuts a character in
    // half.
    return linha.repeated(tamanho / linha.size());
}

QString compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// What the test expects in place of these: the path, the file URI of a path without
// characters to encode, the file name and the content in Base64 or as text.
QJsonObject preencher(QJsonObject esperado, const QString& caminho, const QByteArray& bytes) {
    // Replaces one value. The first four marks must be the entire string, while @CAMINHO@ may
    // stand inside a longer sentence. A value that is not a string reads as empty here, matches no
    // mark and comes back unchanged.
    const auto trocar = [&](const QJsonValue& v) -> QJsonValue {
        const QString s = v.toString();
        if (s == u"@URI@"_s)
            return u"file://"_s + caminho;
        // The part after the last slash: "/tmp/x/a.png" gives "a.png".
        if (s == u"@NOME@"_s)
            return caminho.section(u'/', -1);
        if (s == u"@BASE64@"_s)
            return QString::fromLatin1(bytes.toBase64());
        if (s == u"@TEXTO@"_s)
            return QString::fromUtf8(bytes);
        if (s.contains(u"@CAMINHO@"_s))
            return QString(s).replace(u"@CAMINHO@"_s, caminho);
        return v;
    };
    // Objects are handled by recursion, which is how the marks inside "resource" are reached.
    // `esperado` is a copy, so the row's own data stays as it was.
    for (auto it = esperado.begin(); it != esperado.end(); ++it) {
        if (it.value().isObject())
            it.value() = preencher(it.value().toObject(), caminho, bytes);
        else
            it.value() = trocar(it.value());
    }
    return esperado;
}

QJsonObject imagem(const QString& mime) {
    return {{u"type"_s, u"image"_s}, {u"data"_s, u"@BASE64@"_s}, {u"mimeType"_s, mime}};
}
// The text defaults to the file's content; the row for the empty file passes an empty string
// instead.
QJsonObject recurso(const QString& mime, const QString& texto = u"@TEXTO@"_s) {
    return {{u"type"_s, u"resource"_s},
            {u"resource"_s,
             QJsonObject{{u"uri"_s, u"@URI@"_s}, {u"mimeType"_s, mime}, {u"text"_s, texto}}}};
}
QJsonObject link(const QString& mime) {
    return {{u"type"_s, u"resource_link"_s},
            {u"uri"_s, u"@URI@"_s},
            {u"name"_s, u"@NOME@"_s},
            {u"mimeType"_s, mime}};
}
QJsonObject nota(const QString& texto) {
    return {{u"type"_s, u"text"_s}, {u"text"_s, texto}};
}
// The note for a file that exists but cannot be used, with the reason in parentheses. A file that
// has vanished gets a different sentence.
QJsonObject ilegivel(const QString& motivo) {
    return nota(u"[The person attached @CAMINHO@, but it could not be read here ("_s + motivo +
                u").]"_s);
}

// How a row's file comes to be.
enum class Feito { arquivo, apagado, cano, pasta };

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace closes before it and opens again after it.
Q_DECLARE_METATYPE(Feito)

namespace {

// Turns one attachment into its block. If the count is not exactly one, it returns an object that
// states the count, so the caller's comparison fails and shows it.
QJsonObject blocoUnico(const QString& caminho) {
    const QList<JsonOrdenado> blocos = aguardar(blocosDosAnexos({Anexo(caminho)}), 10000);
    if (blocos.size() != 1)
        return {{u"erro"_s, u"%1 blocks"_s.arg(blocos.size())}};
    return blocos.first().paraValor().toObject();
}

} // namespace

class TestAnexo : public QObject {
    Q_OBJECT
private slots:
    void bloco_data();
    void bloco();
    void dispositivo();
    void uriCodificada();
    void ordemEListaVazia();
    void ordemDosMembrosNaLinha();
    void mime_data();
    void mime();
    void igualdadePeloCaminho();
};

// The rows walk along the limits. An image is embedded up to and including 4 MiB and linked above
// that. Other files are embedded as text up to and including 100 KiB, and linked when larger or
// when a zero byte appears in the first 4096 bytes. Text that is not valid UTF-8 becomes a note.
void TestAnexo::bloco_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<Feito>("feito");
    QTest::addColumn<QJsonObject>("esperado");

    // Shortens the rows for ordinary files; the rows for other kinds of path are written out
    // below.
    const auto arquivo = [](const char* linha, const QString& nome, const QByteArray& bytes,
                            const QJsonObject& esperado) {
        QTest::newRow(linha) << nome << bytes << Feito::arquivo << esperado;
    };
    // The upper-case extension must be recognised like the lower-case one.
    arquivo("foto de 3 MiB .JPG", u"foto.JPG"_s, binario(3 * 1024 * 1024), imagem(u"image/jpeg"_s));
    arquivo("imagem de 4 MiB exatos", u"limite.webp"_s, binario(4 * 1024 * 1024),
            imagem(u"image/webp"_s));
    arquivo("png de 5 MiB", u"grande.png"_s, binario(5 * 1024 * 1024), link(u"image/png"_s));
    arquivo("txt de 10 KiB", u"notas.txt"_s, textoUtf8(10 * 1024), recurso(u"text/plain"_s));
    arquivo("json de 10 KiB", u"dados.json"_s, textoUtf8(10 * 1024),
            recurso(u"application/json"_s));
    arquivo("tsx de 10 KiB", u"App.tsx"_s, textoUtf8(10 * 1024), recurso(u"text/plain"_s));
    arquivo("md", u"LEIA.md"_s, "# Título\n", recurso(u"text/markdown"_s));
    QByteArray pdf = textoUtf8(50 * 1024);
    // A zero at index 100 lies within the inspected start, so the file counts as binary and is
    // only linked.
    pdf[100] = '\0';
    arquivo("pdf com zero no início", u"doc.pdf"_s, pdf, link(u"application/pdf"_s));
    QByteArray zeroTardio = textoUtf8(50 * 1024);
    zeroTardio[5000] = '\0'; // past the first 4096 bytes: still text
    arquivo("zero depois de 4096", u"tardio.txt"_s, zeroTardio, recurso(u"text/plain"_s));
    // Without a zero byte the content is taken as text, and the block then says text/plain, not
    // the application/pdf that the extension alone would give.
    arquivo("pdf sem zero vira texto simples", u"texto.pdf"_s, textoUtf8(2048),
            recurso(u"text/plain"_s));
    arquivo("texto de 100 KiB exatos", u"cheio.txt"_s, QByteArray(100 * 1024, 'a'),
            recurso(u"text/plain"_s));
    // One byte over the limit: 102401 against the 102400 of the row above, which is still
    // embedded.
    arquivo("texto acima de 100 KiB", u"longo.txt"_s, QByteArray(100 * 1024 + 1, 'a'),
            link(u"text/plain"_s));
    // In Latin-1 each accented letter is a single byte above 0x7f, here followed by bytes that
    // cannot continue a UTF-8 sequence. The file stays near 50 KiB, so its size is not what rules
    // it out.
    QByteArray latin1;
    while (latin1.size() < 50 * 1024)
        latin1 += "a\xe7\xe3o e caf\xe9 com p\xe3o\n";
    arquivo("Latin-1 com acentos", u"antigo.txt"_s, latin1, ilegivel(u"not valid UTF-8"_s));
    // 0xc3 opens a two-byte character, and the file ends before the second byte.
    arquivo("UTF-8 cortado no fim", u"cortado.txt"_s, "caf\xc3", ilegivel(u"not valid UTF-8"_s));
    arquivo("vazio", u"vazio.txt"_s, QByteArray(), recurso(u"text/plain"_s, QString()));
    arquivo("imagem vazia", u"vazia.gif"_s, QByteArray(), imagem(u"image/gif"_s));

    QTest::newRow("apagado depois de escolhido")
        << u"sumiu.txt"_s << QByteArray("x") << Feito::apagado
        << nota(u"[The person attached @CAMINHO@, but that file is gone now.]"_s);
    QTest::newRow("cano com nome")
        << u"cano"_s << QByteArray() << Feito::cano << ilegivel(u"not a regular file"_s);
    // The name ends in .txt, yet what is found at the path decides, not the extension.
    QTest::newRow("pasta") << u"pasta.txt"_s << QByteArray() << Feito::pasta
                           << ilegivel(u"it is a folder"_s);
}

// Creates what the row describes, converts it and compares the block with the expected one after
// its marks are filled in. The objects are compared without regard to member order, which has a
// test of its own.
void TestAnexo::bloco() {
    QFETCH(QString, nome);
    QFETCH(QByteArray, conteudo);
    QFETCH(Feito, feito);
    QFETCH(QJsonObject, esperado);

    AmbienteTeste amb;
    const QString caminho = amb.raiz() + u'/' + nome;
    switch (feito) {
    case Feito::arquivo:
        escreverArquivo(caminho, conteudo);
        break;
    case Feito::apagado:
        escreverArquivo(caminho, conteudo);
        // The file exists first and is then removed, as when someone deletes it between choosing
        // and sending it.
        QVERIFY(QFile::remove(caminho));
        break;
    case Feito::cano:
        // Opening it for reading would wait for a writer that never comes.
        QCOMPARE(::mkfifo(QFile::encodeName(caminho).constData(), 0600), 0);
        break;
    case Feito::pasta:
        QVERIFY(QDir().mkpath(caminho));
        break;
    }
    const QJsonObject bloco = blocoUnico(caminho);
    const QJsonObject quero = preencher(esperado, caminho, conteudo);
    // Both sides are cut to 600 characters in the message, since 3 MiB of image become 4 MiB of
    // Base64.
    QVERIFY2(bloco == quero,
             qPrintable(compacto(bloco).left(600) + u"\nexpected\n"_s + compacto(quero).left(600)));
}

// A character device: it exists and can be opened, but it is not a regular file, so the answer is
// the same note as for the pipe.
void TestAnexo::dispositivo() {
    const QJsonObject bloco = blocoUnico(u"/dev/null"_s);
    QCOMPARE(bloco, preencher(ilegivel(u"not a regular file"_s), u"/dev/null"_s, {}));
}

void TestAnexo::uriCodificada() {
    AmbienteTeste amb;
    const QString caminho = amb.raiz() + u"/meu arquivo #1 ção?.txt"_s;
    escreverArquivo(caminho, "oi");
    const QJsonObject bloco = blocoUnico(caminho);
    const QString uri = bloco[u"resource"_s][u"uri"_s].toString();
    // A raw # would begin a fragment and a raw ? a query, cutting the path short. They become %23
    // and %3F, the space %20, and each accented letter the two bytes of its UTF-8 form, such as
    // %C3%A7 for ç.
    QCOMPARE(uri, u"file://"_s + amb.raiz() + u"/meu%20arquivo%20%231%20%C3%A7%C3%A3o%3F.txt"_s);
    // Decoding the URI has to lead back to the same path.
    QCOMPARE(QUrl(uri).toLocalFile(), caminho);
}

void TestAnexo::ordemEListaVazia() {
    // No attachments give no blocks, and no error.
    QCOMPARE(aguardar(blocosDosAnexos({})).size(), 0);

    AmbienteTeste amb;
    escreverArquivo(amb.raiz() + u"/b.txt"_s, "bê");
    escreverArquivo(amb.raiz() + u"/a.png"_s, "png");
    // The middle path does not exist. It still yields a block, the text note, so the result keeps
    // one entry for each attachment in the order given.
    const QList<JsonOrdenado> blocos =
        aguardar(blocosDosAnexos({Anexo(amb.raiz() + u"/b.txt"_s), Anexo(amb.raiz() + u"/nada"_s),
                                  Anexo(amb.raiz() + u"/a.png"_s)}));
    QStringList tipos;
    for (const JsonOrdenado& b : blocos)
        tipos << b.paraValor()[u"type"_s].toString();
    // The content "png" is not a real image; the extension alone makes the third block an image.
    QCOMPARE(tipos, (QStringList{u"resource"_s, u"text"_s, u"image"_s}));
}

// Compares the serialised text, because QJsonObject sorts its members by name and could not show
// the order in which they are written.
void TestAnexo::ordemDosMembrosNaLinha() {
    AmbienteTeste amb;
    const QString r = amb.raiz();
    escreverArquivo(r + u"/a.png"_s, "P");
    escreverArquivo(r + u"/a.txt"_s, "t");
    // The length is given explicitly so that the zero byte is part of the content; it is what
    // turns this file into a link.
    escreverArquivo(r + u"/a.pdf"_s, QByteArray("%PDF\0", 5));
    const QList<JsonOrdenado> blocos =
        aguardar(blocosDosAnexos({Anexo(r + u"/a.png"_s), Anexo(r + u"/a.txt"_s),
                                  Anexo(r + u"/a.pdf"_s), Anexo(r + u"/nada"_s)}));
    QCOMPARE(blocos.size(), 4);
    const QString uri = u"file://"_s + r;
    // "UA==" is the Base64 form of the single byte "P". The other two blocks carry the file URI,
    // filled in through arg.
    const QStringList esperadas{
        uR"({"type":"image","data":"UA==","mimeType":"image/png"})"_s,
        uR"({"type":"resource","resource":{"uri":"%1/a.txt","mimeType":"text/plain","text":"t"}})"_s
            .arg(uri),
        uR"({"type":"resource_link","uri":"%1/a.pdf","name":"a.pdf","mimeType":"application/pdf"})"_s
            .arg(uri),
    };
    const QByteArray nota = R"({"type":"text","text":"[The person attached )";
    for (int i = 0; i < 3; ++i)
        QCOMPARE(QString::fromUtf8(blocos[i].compacto()), esperadas[i]);
    // For the missing file only the start is compared, which is enough to fix that "type" comes
    // before "text".
    QVERIFY(blocos[3].compacto().startsWith(nota));
}

void TestAnexo::mime_data() {
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("mime");
    // Case does not matter and only the last extension counts, so x.tar.gz falls back to
    // text/plain. A dot in a folder's name is ignored, as in /a.png/leia, while a file named just
    // .png counts as an image. Unknown or missing extensions give text/plain.
    const QList<std::pair<const char*, const char*>> tabela{
        {"/a/x.png", "image/png"},         {"/a/x.JPG", "image/jpeg"},
        {"/a/x.jpeg", "image/jpeg"},       {"/a/x.gif", "image/gif"},
        {"/a/x.WebP", "image/webp"},       {"/a/x.pdf", "application/pdf"},
        {"/a/x.json", "application/json"}, {"/a/x.md", "text/markdown"},
        {"/a/x.csv", "text/csv"},          {"/a/x.html", "text/html"},
        {"/a/x.htm", "text/html"},         {"/a/x.css", "text/css"},
        {"/a/x.js", "text/javascript"},    {"/a/x.mjs", "text/javascript"},
        {"/a/x.cjs", "text/javascript"},   {"/a/x.ts", "text/plain"},
        {"/a/x.tsx", "text/plain"},        {"/a/x.jsx", "text/plain"},
        {"/a/Makefile", "text/plain"},     {"/a.png/leia", "text/plain"},
        {"/a/x.tar.gz", "text/plain"},     {"/a/.png", "image/png"},
    };
    // The path also names the row, so a failure points straight to the entry.
    for (const auto& [caminho, mime] : tabela)
        QTest::newRow(caminho) << QString::fromUtf8(caminho) << QString::fromUtf8(mime);
}

void TestAnexo::mime() {
    QFETCH(QString, caminho);
    QFETCH(QString, mime);
    // None of these paths needs to exist: the type comes from the name alone.
    QCOMPARE(Anexo(caminho).mime(), mime);
}

void TestAnexo::igualdadePeloCaminho() {
    QCOMPARE(Anexo(u"/a/b.txt"_s), Anexo(u"/a/b.txt"_s));
    // The comparison distinguishes upper and lower case, unlike the lookup of the extension.
    QVERIFY(!(Anexo(u"/a/b.txt"_s) == Anexo(u"/a/B.txt"_s)));
    QCOMPARE(Anexo(u"/a/b.txt"_s).nome(), u"b.txt"_s);
}

QTEST_GUILESS_MAIN(TestAnexo)
#include "test_anexo.moc"

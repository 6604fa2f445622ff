// The update manifest: every key and fallback of the "app_desktop" section, read into offers.
#include "atualizacao/manifesto.h"
#include "nucleo/textos.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Addresses inside raw strings are written "https:\/\/..." (JSON reads "\/" as "/"): moc takes
// a "//" in a raw string for a comment and loses the test class.

const QUrl kBase(u"https://servico.example"_s);
// Exactly 64 lower-case hexadecimal digits. The rows derive their bad hashes from it by dropping
// the last digit, adding one or putting a "g" in its place.
const QString kHash = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;

// Absent and empty stay distinguishable: nullopt becomes "-", while a present empty string would
// come out as empty text.
QString ouTraco(const std::optional<QString>& texto) {
    return texto ? *texto : u"-"_s;
}
QString ouTraco(const std::optional<QUrl>& url) {
    return url ? url->toString() : u"-"_s;
}

// One field of a manifest as text: "notas", "obrigatoria", or "<offer>.<field>" with the offer
// "mac", "windows" or "linux"; "-" for none; "nenhum" when there is no manifest at all.
QString campo(const std::optional<Manifesto>& m, const QString& nome) {
    // Has to come before the dereferences below. It also lets a row expect "nenhum" whatever field
    // it names.
    if (!m)
        return u"nenhum"_s;
    if (nome == u"notas"_s)
        return ouTraco(m->notas());
    if (nome == u"obrigatoria"_s)
        return m->obrigatoria() ? u"sim"_s : u"nao"_s;
    const QString chave = nome.section(u'.', 0, 0);
    // Names other than "mac" and "windows" fall through to the Linux offer, so a mistyped offer
    // name in a row reads Linux data.
    const std::optional<Oferta>& o = chave == u"mac"_s       ? m->mac()
                                     : chave == u"windows"_s ? m->windows()
                                                             : m->linux();
    if (!o)
        return u"-"_s;
    const QString f = nome.section(u'.', 1);
    if (f == u"versao"_s)
        return o->versao().completa();
    if (f == u"tipo"_s)
        return o->tipo();
    if (f == u"pacote"_s)
        return ouTraco(o->pacote());
    if (f == u"pagina"_s)
        return ouTraco(o->pagina());
    // The hash is plain text rather than an optional, so a rejected one shows as an empty string,
    // not as "-".
    if (f == u"sha256"_s)
        return o->sha256();
    if (f == u"bytes"_s)
        return QString::number(o->bytes());
    if (f == u"bundle"_s)
        return ouTraco(o->bundleId());
    if (f == u"team"_s)
        return ouTraco(o->teamId());
    if (f == u"baixavel"_s)
        return o->baixavel() ? u"sim"_s : u"nao"_s;
    // A mistyped field name gives a value no row expects, so the row fails instead of passing by
    // accident.
    return u"?"_s;
}

} // namespace

// The table drives one function: a row gives the JSON, the screen language, one field name and its
// expected text, and campo flattens the parsed manifest to that text. A new rule usually needs
// just a new row.
class TestManifesto : public QObject {
    Q_OBJECT
private slots:
    // The language is shared static state that doJson changes per row. Resetting it keeps a row in
    // Spanish from affecting the tests that follow.
    void cleanup() { T::idioma = u"pt"_s; }

    void doJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("idioma");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("esperado");

        // Puts the language last so it can default to "pt", although its column is second. The
        // stream order below must follow the addColumn order, not the parameter order.
        auto linha = [](const char* nome, const QByteArray& json, const QString& campo,
                        const QString& esperado, const QString& idioma = u"pt"_s) {
            QTest::newRow(nome) << json << idioma << campo << esperado;
        };
        const QByteArray h = kHash.toLatin1();

        // Offers and versions.
        linha("sem objetos de oferta",
              R"({"versao": "2.0.0", "mac": "x", "windows": [1], "linux": null, "win": 3})",
              u"mac.versao"_s, u"nenhum"_s);
        // "beta" cannot be read as a version and neither offer has its own, so both are dropped,
        // even the one with a package address.
        linha("ofertas sem versao em lugar algum",
              R"({"versao": "beta", "mac": {"pacote": "https:\/\/a.example/p.zip"}, "win": {}})",
              u"mac.versao"_s, u"nenhum"_s);
        // An empty object is enough for an offer when it can inherit: top version 2.0.1 and top
        // build 12 combine to 2.0.1+12.
        linha("versao de cima com build", R"({"versao": "2.0.1", "build": 12, "mac": {}})",
              u"mac.versao"_s, u"2.0.1+12"_s);
        linha("versao de cima com build propria",
              R"({"versao": "2.0.1+3", "build": 12, "mac": {}})", u"mac.versao"_s, u"2.0.1+3"_s);
        // The build goes with the version it stands beside. "nova" is unreadable, so the offer's
        // build 4 is dropped too and the result is 3.0.0, not 3.0.0+4.
        linha("versao propria ilegivel cai na de cima",
              R"({"versao": "3.0.0", "mac": {"versao": "nova", "build": 4}})", u"mac.versao"_s,
              u"3.0.0"_s);
        linha("build separada em texto", R"({"mac": {"versao": "1.5.0", "build": " 7 "}})",
              u"mac.versao"_s, u"1.5.0+7"_s);
        linha("build da versao vence a separada", R"({"mac": {"versao": "1.5.0+2", "build": 7}})",
              u"mac.versao"_s, u"1.5.0+2"_s);
        linha("build zero nao conta", R"({"mac": {"versao": "1.5.0", "build": 0}})",
              u"mac.versao"_s, u"1.5.0"_s);
        // A JSON number is accepted as a version: 1.5 reads as major 1, minor 5, and the missing
        // patch becomes 0.
        linha("versao em numero", R"({"mac": {"versao": 1.5}})", u"mac.versao"_s, u"1.5.0"_s);
        linha("versao em numero inteiro", R"({"mac": {"versao": 2}})", u"mac.versao"_s, u"2.0.0"_s);
        // The fallback depends on whether a usable offer came out, not on whether the key exists:
        // "mac" is present here but its version "x" is unreadable.
        linha("mac sem oferta cai em macos",
              R"({"mac": {"versao": "x"}, "macos": {"versao": "1.2"}})", u"mac.versao"_s,
              u"1.2.0"_s);
        linha("mac vence macos", R"({"mac": {"versao": "1.3"}, "macos": {"versao": "1.2"}})",
              u"mac.versao"_s, u"1.3.0"_s);
        linha("win quando windows nao da oferta", R"({"windows": "x", "win": {"versao": "4.0"}})",
              u"windows.versao"_s, u"4.0.0"_s);
        linha("so windows da manifesto", R"({"windows": {"versao": "4.0"}})", u"windows.tipo"_s,
              u"exe"_s);
        linha("so linux da manifesto", R"({"linux": {"versao": "1.6.0"}})", u"linux.versao"_s,
              u"1.6.0"_s);
        linha("linux e zip", R"({"linux": {"versao": "1.6.0"}})", u"linux.tipo"_s, u"zip"_s);
        linha("mac e zip", R"({"mac": {"versao": "1.6.0"}})", u"mac.tipo"_s, u"zip"_s);

        // Hash.
        linha("sha256 maiusculo",
              R"({"mac": {"versao": "1", "sha256": " )" + h.toUpper() + R"("}})", u"mac.sha256"_s,
              kHash);
        // One digit short. Together with the 65-digit and "g" rows this fixes the rule at exactly
        // 64 hexadecimal digits, with an empty result otherwise.
        linha("sha256 de 63", R"({"mac": {"versao": "1", "sha256": ")" + h.left(63) + R"("}})",
              u"mac.sha256"_s, u""_s);
        linha("sha256 de 65", R"({"mac": {"versao": "1", "sha256": ")" + h + R"(0"}})",
              u"mac.sha256"_s, u""_s);
        linha("sha256 com g", R"({"mac": {"versao": "1", "sha256": ")" + h.left(63) + R"(g"}})",
              u"mac.sha256"_s, u""_s);
        // Address and size are good here, so the bad hash alone makes the offer not downloadable.
        // The next row differs by one digit and is downloadable.
        linha(
            "sha256 invalido nao baixa",
            R"({"mac": {"versao": "1", "pacote": "https:\/\/a.example/p.zip", "bytes": 9, "sha256": ")" +
                h.left(63) + R"("}})",
            u"mac.baixavel"_s, u"nao"_s);
        linha(
            "completa baixa",
            R"({"mac": {"versao": "1", "pacote": "https:\/\/a.example/p.zip", "bytes": 9, "sha256": ")" +
                h + R"("}})",
            u"mac.baixavel"_s, u"sim"_s);
        linha("sem tamanho nao baixa",
              R"({"mac": {"versao": "1", "pacote": "https:\/\/a.example/p.zip", "sha256": ")" + h +
                  R"("}})",
              u"mac.baixavel"_s, u"nao"_s);
        linha("sem pacote nao baixa",
              R"({"mac": {"versao": "1", "bytes": 9, "sha256": ")" + h + R"("}})",
              u"mac.baixavel"_s, u"nao"_s);

        // Size.
        linha("bytes em texto", R"({"mac": {"versao": "1", "bytes": "512"}})", u"mac.bytes"_s,
              u"512"_s);
        linha("bytes negativo", R"({"mac": {"versao": "1", "bytes": -5}})", u"mac.bytes"_s, u"0"_s);
        // A fractional number is cut, not rounded: 10.9 gives 10. The same kind of value written
        // as text, "12.5" below, is refused and gives 0.
        linha("bytes fracionario", R"({"mac": {"versao": "1", "bytes": 10.9}})", u"mac.bytes"_s,
              u"10"_s);
        // 1e30 is far above the signed 64-bit maximum of about 9.2e18. It counts as no size
        // instead of being converted out of range.
        linha("bytes alem de 64 bits", R"({"mac": {"versao": "1", "bytes": 1e30}})", u"mac.bytes"_s,
              u"0"_s);
        linha("bytes em texto alem de 64 bits",
              R"({"mac": {"versao": "1", "bytes": "99999999999999999999"}})", u"mac.bytes"_s,
              u"0"_s);
        linha("bytes texto fracionario", R"({"mac": {"versao": "1", "bytes": "12.5"}})",
              u"mac.bytes"_s, u"0"_s);
        // This is 2^53 + 1, which a double cannot hold; passing through one would give
        // 9007199254740992. The row demands that integers be read exactly.
        linha("inteiro grande exato", R"({"mac": {"versao": "1", "bytes": 9007199254740993}})",
              u"mac.bytes"_s, u"9007199254740993"_s);
        linha("tamanho sem bytes", R"({"mac": {"versao": "1", "tamanho": 77}})", u"mac.bytes"_s,
              u"77"_s);
        // An explicit null counts as absent, so "tamanho" is consulted. The empty string in the
        // next row counts as present, and the answer is 0 instead of 77.
        linha("tamanho com bytes nulo", R"({"mac": {"versao": "1", "bytes": null, "tamanho": 77}})",
              u"mac.bytes"_s, u"77"_s);
        linha("bytes presente e inutil nao consulta tamanho",
              R"({"mac": {"versao": "1", "bytes": "", "tamanho": 77}})", u"mac.bytes"_s, u"0"_s);

        // Addresses.
        linha("pacote vazio ao lado de zip",
              R"({"mac": {"versao": "1", "pacote": "", "zip": "https:\/\/a.example/z.zip"}})",
              u"mac.pacote"_s, u"-"_s);
        linha("zip sozinho", R"({"mac": {"versao": "1", "zip": "https:\/\/a.example/z.zip"}})",
              u"mac.pacote"_s, u"https://a.example/z.zip"_s);
        linha("pacote relativo", R"({"mac": {"versao": "1", "pacote": "/p/x.zip"}})",
              u"mac.pacote"_s, u"https://servico.example/p/x.zip"_s);
        linha("pacote absoluto de outro host",
              R"({"mac": {"versao": "1", "pacote": "https:\/\/cdn.outro.example/x.zip"}})",
              u"mac.pacote"_s, u"https://cdn.outro.example/x.zip"_s);
        // The space in the host name makes the address invalid, and it is dropped rather than
        // repaired.
        linha("pacote que nao e endereco",
              R"({"mac": {"versao": "1", "pacote": "https:\/\/a b.example/x.zip"}})",
              u"mac.pacote"_s, u"-"_s);
        // For Windows "url" may name the package itself. The next row shows that on the Mac it
        // does not, since there it is the download page.
        linha("pacote do windows cai em url",
              R"({"windows": {"versao": "1", "url": "https:\/\/a.example/setup.exe"}})",
              u"windows.pacote"_s, u"https://a.example/setup.exe"_s);
        linha("pacote do mac nao cai em url",
              R"({"mac": {"versao": "1", "url": "https:\/\/a.example/pagina"}})", u"mac.pacote"_s,
              u"-"_s);
        linha("pagina de url", R"({"mac": {"versao": "1", "url": "/baixar/mac"}})", u"mac.pagina"_s,
              u"https://servico.example/baixar/mac"_s);
        linha("pagina de dmg", R"({"mac": {"versao": "1", "dmg": "https:\/\/a.example/t.dmg"}})",
              u"mac.pagina"_s, u"https://a.example/t.dmg"_s);
        // A blank "url" is present, so "dmg" is not tried and the page is none, just as with
        // "pacote" and "zip".
        linha("url vazia nao consulta dmg",
              R"({"mac": {"versao": "1", "url": " ", "dmg": "https:\/\/a.example/t.dmg"}})",
              u"mac.pagina"_s, u"-"_s);

        // Identity.
        linha("bundle id", R"({"mac": {"versao": "1", "bundle_id": " com.x.app "}})",
              u"mac.bundle"_s, u"com.x.app"_s);
        linha("bundle id em branco", R"({"mac": {"versao": "1", "bundle_id": " "}})",
              u"mac.bundle"_s, u"-"_s);
        linha("team id", R"({"mac": {"versao": "1", "team_id": "ABCDE12345"}})", u"mac.team"_s,
              u"ABCDE12345"_s);

        // Notes and the mandatory flag.
        linha("notas em texto", R"({"mac": {"versao": "1"}, "notas": "  Novidades "})", u"notas"_s,
              u"Novidades"_s);
        linha("notas em branco", R"({"mac": {"versao": "1"}, "notas": "  "})", u"notas"_s, u"-"_s);
        // Unlike the address keys, blank text in one language does not stop the search, so the
        // English notes are used.
        linha("notas pt em branco pula para en",
              R"({"mac": {"versao": "1"}, "notas": {"pt": " ", "en": "Hi"}})", u"notas"_s, u"Hi"_s);
        linha("notas no idioma da tela",
              R"({"mac": {"versao": "1"}, "notas": {"pt": "Oi", "en": "Hi", "es": "Hola"}})",
              u"notas"_s, u"Hola"_s, u"es"_s);
        // With the screen in Spanish and no Spanish text, Portuguese is preferred to English.
        linha("notas sem o idioma da tela caem em pt",
              R"({"mac": {"versao": "1"}, "notas": {"en": "Hi", "pt": "Oi"}})", u"notas"_s, u"Oi"_s,
              u"es"_s);
        linha("notas so em es", R"({"mac": {"versao": "1"}, "notas": {"es": "Hola"}})", u"notas"_s,
              u"Hola"_s);
        linha("notas em lista", R"({"mac": {"versao": "1"}, "notas": ["Oi"]})", u"notas"_s, u"-"_s);
        linha("obrigatoria verdadeira", R"({"mac": {"versao": "1"}, "obrigatoria": true})",
              u"obrigatoria"_s, u"sim"_s);
        // The flag needs a real JSON true. The text "true" and the number 1 leave the update
        // optional.
        linha("obrigatoria em texto", R"({"mac": {"versao": "1"}, "obrigatoria": "true"})",
              u"obrigatoria"_s, u"nao"_s);
        linha("obrigatoria em numero", R"({"mac": {"versao": "1"}, "obrigatoria": 1})",
              u"obrigatoria"_s, u"nao"_s);
        linha("obrigatoria ausente", R"({"mac": {"versao": "1"}})", u"obrigatoria"_s, u"nao"_s);
    }
    void doJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, idioma);
        QFETCH(QString, campo);
        QFETCH(QString, esperado);
        QJsonParseError erro;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &erro);
        // A mistyped row would otherwise parse to an empty object and look like a legitimate
        // "nenhum"; this stops it with the parser's message.
        QVERIFY2(doc.isObject(), qPrintable(erro.errorString()));
        T::idioma = idioma;
        // The leading :: is needed because the fetched variable campo hides the function of the
        // same name.
        QCOMPARE(::campo(Manifesto::doJson(doc.object(), kBase), campo), esperado);
    }

    // Each system's offer is picked by the system, the Windows one never.
    void ofertaPorSistema() {
        // Three different versions, so a selection that picked the wrong system's offer could not
        // pass.
        const auto m = Manifesto::doJson(
            QJsonDocument::fromJson(R"({"mac": {"versao": "1"}, "windows": {"versao": "2"},
                                        "linux": {"versao": "3"}})")
                .object(),
            kBase);
        QVERIFY(m);
        QCOMPARE(m->ofertaPara(SistemaDoApp::macos)->versao(), Versao(1));
        QCOMPARE(m->ofertaPara(SistemaDoApp::linux)->versao(), Versao(3));
        // The Windows offer is still parsed and can be read directly through windows().
        QCOMPARE(m->windows()->versao(), Versao(2));
    }
};

QTEST_GUILESS_MAIN(TestManifesto)
#include "test_manifesto.moc"

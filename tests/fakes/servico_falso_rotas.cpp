// The imitation of the product's web service: every endpoint the program calls, answered
// from DadosDoServico the way the real service answers it.
#include "fakes/servico_falso.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// "ok" is inserted last, so it replaces a value the caller may have put there.
RespostaFalsa ok(QJsonObject corpo = {}) {
    corpo.insert(u"ok"_s, true);
    return RespostaFalsa::json(corpo);
}

// `extra` carries further detail beside the code, such as which field was refused.
RespostaFalsa falha(const QString& codigo, int status = 400, QJsonObject extra = {}) {
    extra.insert(u"ok"_s, false);
    extra.insert(u"erro"_s, codigo);
    return RespostaFalsa::json(extra, status);
}

QJsonArray lista(const QList<QJsonObject>& objetos) {
    QJsonArray a;
    for (const auto& o : objetos)
        a.append(o);
    return a;
}

// Text that is not a whole number, empty text included, gives -1, so callers can pass it on to
// projeto() and answer "nao_encontrado" without a separate check.
qint64 numero(const QString& texto) {
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok);
    return ok ? n : -1;
}

// One character, 1 to 38 in the middle and one at the end make 3 to 40. Hyphens may stand only
// inside and never doubled: "a-b" passes, "ab", "-ab" and "a--b" do not.
bool subdominioValido(const QString& s) {
    static const QRegularExpression re(u"^[a-z0-9](?:[a-z0-9]|-(?!-)){1,38}[a-z0-9]$"_s);
    return re.match(s).hasMatch();
}

} // namespace

// The e-mail is copied into `conta` here, so a test that changes `email` later must change `conta`
// too. The usage starts without a plan and without "janelas", and "libera_em" lies 3600 seconds
// after the default `agora`.
DadosDoServico::DadosDoServico() {
    conta = QJsonObject{
        {u"id"_s, 1}, {u"email"_s, email}, {u"nome"_s, u"Ana"_s}, {u"idioma"_s, u"pt"_s}};
    uso = QJsonObject{{u"plano"_s, false},
                      {u"teste"_s, QJsonObject{{u"saldo_milli"_s, 4000}, {u"total_milli"_s, 5000}}},
                      {u"gratis"_s, QJsonObject{{u"saldo_milli"_s, 1500},
                                                {u"diario_milli"_s, 2000},
                                                {u"libera_em"_s, 1'700'003'600}}}};
}

// Gives null for an unknown id. The pointer goes into `projetos`, so changes through it are kept,
// but it must not be used after the list grows or shrinks.
QJsonObject* DadosDoServico::projeto(qint64 id) {
    for (QJsonObject& p : projetos)
        if (p.value(u"id"_s).toInteger() == id)
            return &p;
    return nullptr;
}

// Walks from boundary to boundary. A body cut off inside a part loses that part and keeps those
// read before it.
QList<ParteMultipart> PedidoRecebido::partes() const {
    const QByteArray tipo = cabecalho("content-type");
    const qsizetype b = tipo.indexOf("boundary=");
    if (!tipo.startsWith("multipart/form-data") || b < 0)
        return {};
    // An unquoted boundary is taken up to the end of the header, so it has to be the last
    // parameter there. A quoted one ends at its closing quote.
    QByteArray fronteira = tipo.mid(b + 9);
    if (fronteira.startsWith('"'))
        fronteira = fronteira.mid(1, fronteira.indexOf('"', 1) - 1);
    const QByteArray separador = "--" + fronteira;

    QList<ParteMultipart> r;
    qsizetype pos = corpo.indexOf(separador);
    while (pos >= 0) {
        pos += separador.size();
        // Two hyphens right after the boundary mark the end of the whole body.
        if (corpo.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the boundary
        const qsizetype fimCabecalhos = corpo.indexOf("\r\n\r\n", pos);
        // The line break before a boundary belongs to the boundary, so it is searched for along
        // with it and stays out of the part's content.
        const qsizetype proximo = corpo.indexOf("\r\n" + separador, pos);
        if (fimCabecalhos < 0 || proximo < 0)
            break;
        ParteMultipart parte;
        for (const QByteArray& linha : corpo.mid(pos, fimCabecalhos - pos).split('\n')) {
            // Splitting at "\n" leaves a "\r" at the end of each line, which trimmed() removes.
            const QByteArray l = linha.trimmed();
            if (l.toLower().startsWith("content-type:"))
                parte.tipo = l.mid(13).trimmed();
            if (!l.toLower().startsWith("content-disposition:"))
                continue;
            // The word boundary keeps this from matching the "name=" inside "filename=".
            static const QRegularExpression nome(uR"re(\bname="([^"]*)")re"_s);
            static const QRegularExpression arquivo(uR"re(\bfilename="([^"]*)")re"_s);
            const QString texto = QString::fromUtf8(l);
            parte.nome = nome.match(texto).captured(1).toUtf8();
            parte.arquivo = arquivo.match(texto).captured(1).toUtf8();
        }
        // Skips the four bytes of the blank line. The content is cut by position, so binary data
        // such as a zip comes through unchanged.
        parte.corpo = corpo.mid(fimCabecalhos + 4, proximo - fimCabecalhos - 4);
        r << parte;
        // Steps over the line break so that `pos` is on the boundary again, as the top of the loop
        // expects.
        pos = proximo + 2;
    }
    return r;
}

// Handlers refer to the live data, not a copy, so what a test changes in dados() shows in the next
// answer. Calling this after a test's own routes replaces those with the same method, path and
// query.
void ServicoFalso::imitarServico() {
    DadosDoServico& d = *m_dados;

    // ---- uso.php
    rota("GET", u"/api/uso.php"_s, [&d](const PedidoRecebido&) {
        return ok({{u"agora"_s, d.agora}, {u"uso"_s, d.uso}});
    });
    // Naming a query item makes this rule win over the bare path above when historico=1 is asked
    // for.
    rota("GET", u"/api/uso.php?historico=1"_s, [&d](const PedidoRecebido&) {
        qint64 soma = 0;
        for (const auto& l : d.extrato)
            soma += l.value(u"creditos_milli"_s).toInteger();
        return ok({{u"itens"_s, lista(d.extrato)}, {u"paginas"_s, 1}, {u"soma_milli"_s, soma}});
    });
    rota("POST", u"/api/uso.php"_s, [&d](const PedidoRecebido& p) {
        const QString acao = p.json().value(u"acao"_s).toString();
        // An unknown action leaves the window name empty, which is refused as a bad field.
        const QString janela = acao == u"zerar5h"_s        ? u"5h"_s
                               : acao == u"zerar_semana"_s ? u"semana"_s
                                                           : QString();
        if (janela.isEmpty())
            return falha(u"campo"_s);
        // Only a plan has windows to reset.
        QJsonObject janelas = d.uso.value(u"janelas"_s).toObject();
        if (!d.uso.value(u"plano"_s).toBool() || !janelas.contains(janela))
            return falha(u"sem_janela"_s);
        // QJsonObject hands out copies, so the reset value has to be written back level by level:
        // window, "janelas", then `uso`.
        QJsonObject j = janelas.value(janela).toObject();
        j.insert(u"usado_milli"_s, 0);
        janelas.insert(janela, j);
        d.uso.insert(u"janelas"_s, janelas);
        return ok({{u"uso"_s, d.uso}});
    });

    // ---- projetos.php
    rota("GET", u"/api/projetos.php"_s, [&d](const PedidoRecebido& p) {
        // Without "id" the answer is the whole list; with one, even an unreadable one, it is that
        // project or a 404.
        if (!p.query.hasQueryItem(u"id"_s))
            return ok({{u"projetos"_s, lista(d.projetos)}});
        const QJsonObject* projeto = d.projeto(numero(p.query.queryItemValue(u"id"_s)));
        if (!projeto)
            return falha(u"nao_encontrado"_s, 404);
        return ok(
            {{u"projeto"_s, *projeto},
             {u"mensagens"_s, lista(d.mensagens.value(projeto->value(u"id"_s).toInteger()))}});
    });
    rota("GET", u"/api/projetos.php?acao=baixar"_s, [&d](const PedidoRecebido& p) {
        const qint64 id = numero(p.query.queryItemValue(u"id"_s));
        // A project that has been registered but has no zip yet also answers 404.
        if (!d.projeto(id) || !d.zips.contains(id))
            return falha(u"nao_encontrado"_s, 404);
        return RespostaFalsa::texto(d.zips.value(id), 200, "application/zip");
    });

    // ---- app.php
    rota("GET", u"/api/app.php?acao=config"_s, [&d](const PedidoRecebido&) {
        return ok({{u"config"_s, d.config}});
    });
    // Takes the action from the JSON body. Requests whose query names an action scripted below go
    // to those rules instead, since they are more specific.
    rota("POST", u"/api/app.php"_s, [&d](const PedidoRecebido& p) {
        const QJsonObject corpo = p.json();
        const QString acao = corpo.value(u"acao"_s).toString();
        if (acao == u"parear"_s) {
            if (corpo.value(u"maquina"_s).toString().isEmpty())
                return falha(u"campo"_s, 400, {{u"campo"_s, u"maquina"_s}});
            if (d.recusarPareamento)
                return falha(u"limite_maquinas"_s, 403);
            return ok({{u"chave"_s, d.chaveDeVoz}, {u"dispositivo"_s, 7}});
        }
        if (acao == u"desparear"_s || acao == u"evento"_s)
            return ok();
        if (acao == u"registrar_projeto"_s) {
            if (d.recusarRegistro)
                return falha(u"limite_projetos"_s, 403);
            // Ids count up from proximoId, so the first one is 100 unless a test changes it. The
            // version starts at 0, which keeps the project from being published before an upload.
            const qint64 id = d.proximoId++;
            d.projetos << QJsonObject{{u"id"_s, id},
                                      {u"nome"_s, corpo.value(u"nome"_s).toString()},
                                      {u"criado"_s, d.agora},
                                      {u"atualizado"_s, d.agora},
                                      {u"versao_atual"_s, 0}};
            return ok({{u"projeto"_s, id}});
        }
        if (acao == u"mensagens"_s) {
            const qint64 id = corpo.value(u"projeto"_s).toInteger();
            if (!d.projeto(id))
                return falha(u"nao_encontrado"_s, 404);
            // Messages are added to those already held, without looking for repeats, so sending
            // the same batch twice stores it twice.
            for (const QJsonValue& m : corpo.value(u"mensagens"_s).toArray())
                d.mensagens[id] << m.toObject();
            return ok({{u"recebidas"_s, corpo.value(u"mensagens"_s).toArray().size()}});
        }
        return falha(u"campo"_s);
    });
    // The parts may come in any order. Only the latest zip is kept, while the version number goes
    // up by one per upload: 0 becomes 1, then 2.
    rota("POST", u"/api/app.php?acao=versao"_s, [&d](const PedidoRecebido& p) {
        qint64 id = -1;
        QByteArray zip;
        bool temArquivo = false;
        for (const ParteMultipart& parte : p.partes()) {
            if (parte.nome == "projeto")
                id = numero(QString::fromUtf8(parte.corpo));
            if (parte.nome == "arquivo") {
                zip = parte.corpo;
                // Tracks presence apart from content, so an empty file still counts as sent.
                temArquivo = true;
            }
        }
        QJsonObject* projeto = d.projeto(id);
        if (!temArquivo)
            return falha(u"campo"_s);
        if (!projeto)
            return falha(u"nao_encontrado"_s, 404);
        const qint64 versao = projeto->value(u"versao_atual"_s).toInteger() + 1;
        projeto->insert(u"versao_atual"_s, versao);
        projeto->insert(u"atualizado"_s, d.agora);
        d.zips.insert(id, zip);
        return ok({{u"versao"_s, versao}});
    });
    rota("POST", u"/api/app.php?acao=vigia"_s, [](const PedidoRecebido&) {
        return ok({{u"estado"_s, u"andando"_s}, {u"fonte"_s, u"servico"_s}});
    });
    rota("POST", u"/api/app.php?acao=qualidade"_s, [](const PedidoRecebido& p) {
        // A missing "build" or "ok" counts as a good build, so only an explicit false leads to
        // "corrigir".
        const bool buildOk = p.json().value(u"build"_s).toObject().value(u"ok"_s).toBool(true);
        return ok({{u"decisao"_s, buildOk ? u"entregar"_s : u"corrigir"_s},
                   {u"faltou_texto"_s, QJsonArray()},
                   {u"fonte"_s, u"servico"_s},
                   {u"motivo"_s, buildOk ? QString() : u"o build falhou"_s},
                   {u"p"_s, buildOk ? 0.9 : 0.2}});
    });
    rota("POST", u"/api/app.php?acao=skill_salvar"_s, [&d](const PedidoRecebido& p) {
        const QJsonObject s = p.json();
        // A name of spaces alone is refused. A name already in the list is not replaced: the skill
        // is added again.
        if (s.value(u"nome"_s).toString().trimmed().isEmpty())
            return falha(u"campo"_s);
        d.skills << QJsonObject{{u"nome"_s, s.value(u"nome"_s)},
                                {u"descricao"_s, s.value(u"descricao"_s)},
                                {u"corpo"_s, s.value(u"corpo"_s)}};
        return ok();
    });
    rota("GET", u"/api/app.php?acao=skills"_s, [&d](const PedidoRecebido&) {
        return ok({{u"skills"_s, lista(d.skills)}, {u"colher"_s, d.colher}});
    });
    rota("POST", u"/api/app.php?acao=assunto"_s, [](const PedidoRecebido& p) {
        // A new request that repeats a word of the earlier one is probably the same subject.
        const QJsonObject c = p.json();
        const QStringList antes = c.value(u"anterior"_s).toString().toLower().split(u' ');
        bool comum = false;
        // Only words of more than three letters count, so short ones such as "para" pass but "com"
        // does not. "mudar botão" after "botão azul" shares "botão" and gives 0.1; with nothing
        // shared it is 0.8.
        for (const QString& w : c.value(u"novo"_s).toString().toLower().split(u' '))
            comum = comum || (w.size() > 3 && antes.contains(w));
        return ok({{u"prob"_s, comum ? 0.1 : 0.8}});
    });
    rota("GET", u"/api/app.php?acao=estado"_s, [&d](const PedidoRecebido&) {
        return ok({{u"conta"_s, d.conta}, {u"uso"_s, d.uso}});
    });

    // ---- conta.php
    rota("POST", u"/api/conta.php"_s, [&d](const PedidoRecebido& p) {
        const QJsonObject c = p.json();
        const QString acao = c.value(u"acao"_s).toString();
        if (acao == u"entrar"_s) {
            // A blank e-mail is a field error; a wrong e-mail and a wrong password share one code,
            // so the client cannot tell them apart.
            if (c.value(u"email"_s).toString().trimmed().isEmpty())
                return falha(u"campo"_s, 400, {{u"campo"_s, u"email"_s}});
            if (c.value(u"email"_s).toString() != d.email ||
                c.value(u"senha"_s).toString() != d.senha)
                return falha(u"credencial"_s);
            return ok({{u"token"_s, d.token}, {u"conta"_s, d.conta}});
        }
        if (acao == u"atualizar"_s) {
            const QString idioma = c.value(u"idioma"_s).toString();
            if (idioma != u"pt"_s && idioma != u"en"_s && idioma != u"es"_s)
                return falha(u"campo"_s, 400, {{u"campo"_s, u"idioma"_s}});
            // Stored in the account, so the next "eu" or "estado" answer carries the new language.
            d.conta.insert(u"idioma"_s, idioma);
            return ok();
        }
        if (acao == u"sair"_s)
            return ok();
        return falha(u"campo"_s);
    });
    rota("GET", u"/api/conta.php?acao=eu"_s, [&d](const PedidoRecebido&) {
        return ok({{u"conta"_s, d.conta}, {u"uso"_s, d.uso}});
    });

    // ---- voz.php
    rota("POST", u"/api/voz.php"_s, [this](const PedidoRecebido& p) {
        const QJsonObject c = p.json();
        // A request without "modo" counts as "criar"; any other unknown value is refused.
        const QString modo = c.value(u"modo"_s).toString(u"criar"_s);
        if (c.value(u"acao"_s).toString() != u"abrir"_s ||
            (modo != u"criar"_s && modo != u"projeto"_s && modo != u"entrega"_s))
            return falha(u"campo"_s);
        // Keeps the fake's host and port and changes the scheme and path, so the voice client is
        // sent back to this same server.
        QUrl ws = url();
        ws.setScheme(u"ws"_s);
        ws.setPath(u"/voz"_s);
        return ok({{u"ws"_s, ws.toString()},
                   {u"voz_padrao"_s, u"orvi"_s},
                   {u"vozes"_s, QJsonArray{u"orvi"_s}},
                   {u"sessao_max_s"_s, 600},
                   {u"milli_por_credito"_s, 1000}});
    });

    // ---- publicar.php
    rota("POST", u"/api/publicar.php"_s, [&d](const PedidoRecebido& p) {
        const QJsonObject c = p.json();
        const QString acao = c.value(u"acao"_s).toString();
        const qint64 id = c.value(u"projeto"_s).toInteger();
        QJsonObject* projeto = d.projeto(id);
        // The project is looked up before the action, so an unknown project gets 404 even with an
        // unknown action.
        if (!projeto)
            return falha(u"nao_encontrado"_s, 404);
        QString sub = c.value(u"subdominio"_s).toString();
        // The project itself is left out, so it can be published again under the subdomain it
        // already has.
        const auto deOutro = [&d, id](const QString& s) {
            for (const auto& q : std::as_const(d.projetos))
                if (q.value(u"id"_s).toInteger() != id && q.value(u"subdominio"_s).toString() == s)
                    return true;
            return false;
        };
        // Checking a name is not an error when the name is refused: the answer is ok with "livre"
        // false and a reason. For a taken "loja" it suggests "loja-2", without checking whether
        // that is free.
        if (acao == u"verificar"_s) {
            if (!subdominioValido(sub))
                return ok({{u"livre"_s, false}, {u"motivo"_s, u"formato"_s}});
            if (deOutro(sub))
                return ok({{u"livre"_s, false},
                           {u"motivo"_s, u"em_uso"_s},
                           {u"sugestao"_s, sub + u"-2"_s}});
            return ok({{u"livre"_s, true}});
        }
        if (acao == u"publicar"_s) {
            // Publishing without a subdomain reuses the one from the last time; a project that
            // never had one then fails the format check.
            if (sub.isEmpty())
                sub = projeto->value(u"subdominio"_s).toString();
            if (!subdominioValido(sub))
                return falha(u"campo"_s, 400, {{u"campo"_s, u"subdominio"_s}});
            if (deOutro(sub))
                return falha(u"em_uso"_s, 409);
            // Tested last, so a bad or taken name is reported before a missing version, and
            // nothing is stored until all the checks have passed.
            if (projeto->value(u"versao_atual"_s).toInteger() < 1)
                return falha(u"sem_versao"_s, 409);
            projeto->insert(u"subdominio"_s, sub);
            projeto->insert(u"publicado_em"_s, d.agora);
            const QString endereco = u"https://%1.apps.tolvendo.example"_s.arg(sub);
            projeto->insert(u"url_publicada"_s, endereco);
            return ok({{u"subdominio"_s, sub}, {u"url"_s, endereco}});
        }
        return falha(u"campo"_s);
    });

    imitarImagem();
}

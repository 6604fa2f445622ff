// A build turn's sync of a large project to the site: the project registered, its messages
// sent and its zip packed and uploaded to the fake service in this process, while a precise
// timer measures how late the event loop runs; beside it, the same packing done on the loop,
// which is how long the window would be held without the worker.
#include "casos.h"
#include "medidas.h"

#include "base/relogio.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "fakes/servico_falso.h"
#include "nucleo/guardar.h"
#include "support/ambiente_teste.h"
#include "support/esperar.h"
#include "support/zip_teste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

void gravar(const QString& caminho, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("could not write " + caminho.toStdString());
}

} // namespace

QJsonObject casoDaSincronizacao(int fonteMb, int dependenciasMb) {
    AmbienteTeste ambiente;
    Guardar::fechar();
    ServicoFalso servico;
    servico.imitarServico();
    servico.usarComoServico();
    aguardar(Projetos::eu().carregar());

    // Sources in files of 1 MB (in the zip), dependencies the zip leaves out (walked past).
    const QString pasta = ambiente.raiz() + u"/grande"_s;
    const QByteArray fonte = textoComoCodigo(1024 * 1024, 11);
    gravar(pasta + u"/index.html"_s, "<html></html>");
    for (int i = 0; i < fonteMb; ++i)
        gravar(pasta + u"/src/parte%1.js"_s.arg(i), QByteArray::number(i) + fonte);
    for (int i = 0; i < dependenciasMb; ++i)
        gravar(pasta + u"/node_modules/pacote%1/index.js"_s.arg(i), fonte);

    QElapsedTimer relogio;
    relogio.start();
    const QByteArray noLaco = Sincronizacao::compactarProjeto(pasta);
    const double noLacoMs = relogio.nsecsElapsed() / 1e6;

    ProjetoLocalPtr projeto = aguardar(Projetos::eu().adotar(u"Grande"_s, pasta));
    Mensagem m;
    m.papel = u"usuario"_s;
    m.texto = u"faz uma loja"_s;
    m.criado = 10;
    projeto->mensagens = {m};

    Atraso atraso;
    Medida medida;
    medida.comecar();
    atraso.comecar();
    const EnvioAoSite envio = aguardar(Sincronizacao::mandarParaOSite(projeto, true), 600000);
    atraso.parar();
    medida.terminar();

    QJsonObject r = medida.paraJson();
    const QJsonObject atrasos = atraso.paraJson();
    r.insert(u"atraso"_s, atrasos);
    r.insert(u"atraso_max_ms"_s, atrasos.value(u"max_ms"_s));
    r.insert(u"no_laco_ms"_s, noLacoMs);
    r.insert(u"zip_mb"_s, noLaco.size() / (1024.0 * 1024.0));
    r.insert(u"versao"_s, envio.versao ? double(*envio.versao) : -1.0);
    Guardar::fechar();
    return r;
}

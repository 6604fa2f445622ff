#!/usr/bin/env python3
"""Scripted fake coding agent: plays a script of expected and sent lines over stdio.

Usage:  python3 agente_falso.py ROTEIRO.json [REGISTRO]

ROTEIRO.json is a JSON array of steps, played in order. REGISTRO, when given, is a file that
receives every line read from stdin, as read, one per line, flushed at once (tests read it to
see what the client sent). When the script is over the fake keeps reading (and recording)
until stdin closes, then exits 0, like the real agent.

Steps (an object; its first key below decides the kind):

  {"espera": PATTERN, "nome": "x", "pular": false, "limite": 30}
      Read lines until one arrives. It must be a JSON object matching PATTERN, else the fake
      writes the reason to stderr and exits 3. With "pular": true, lines that do not match are
      skipped instead. "limite" is in seconds (default 30): time-out exits 4, stdin closing
      exits 5. The matched message becomes "the last message" and, with "nome", is saved
      under that name.
      PATTERN matching: every key of the pattern must be in the message with a matching
      value; objects match recursively (extra keys in the message are fine), lists and
      scalars must be equal, and the text "*" matches any value that is present.
  {"envia": OBJECT}
      Write OBJECT as one compact JSON line, after substitution (below).
  {"bruto": "text"}      Write the text as it is (UTF-8), no line feed added: junk, an
                         object split over several writes, several objects in one write.
  {"bruto_hex": "c3a7"}  Write these bytes (split UTF-8 characters, invalid UTF-8).
  {"stderr": "text", "expandir": false}
                         Write the text to stderr as it is; with "expandir": true, "$NAME" and
                         "${NAME}" become that environment variable's value first.
  {"dorme": MS}          Sleep MS milliseconds.
  {"sai": CODE}          Exit at once with CODE.
  {"sinal": NUMBER}      Die at once by that signal (sent to itself, its handler reset first).
  {"espera_fim": true, "limite": 30}
                         Wait until stdin closes (lines meanwhile are recorded), then go on.
  {"espera_arquivo": "path", "limite": 30}
                         Hold until the file exists (a test makes it when it is ready for the
                         next step), reading nothing meanwhile; time-out exits 4.
  {"grava": "path", "texto": "text"}
                         Write the text (UTF-8) into the file at once (folders made), replacing
                         it: the way the real agent changes a file behind its tool calls.
  {"ignora_term": true}  Ignore SIGTERM from now on.
  {"filho": ["sleep", "300"]}
                         Start a child process and leave it running ("$filho" is its pid).
  {"comando": "sleep 300"}
                         Run the text the way the real agent runs its shell tool: "$SHELL -c
                         TEXT" (/bin/sh without SHELL) in a session, and so a process group, of
                         its own; leave it running ("$filho" is its pid).

Substitution inside "envia" (any text value that is exactly one of these is replaced):
  "$id"              the "id" of the last message matched by "espera"
  "$id:NAME"         the "id" of the message saved as NAME
  "$de:NAME:a.b.c"   the value at that dotted path in the message saved as NAME ("_" = last)
  "$pid"             this process's pid        "$filho"     the last child's pid
  "$cwd"             the working folder        "$env:NAME"  an environment variable (or null)
"""

import json
import os
import select
import signal
import subprocess
import sys
import time


class Roteiro:
    def __init__(self, passos, registro):
        self.passos = passos
        self.registro = open(registro, "ab", buffering=0) if registro else None
        self.buffer = b""
        self.fim = False
        self.ultima = None
        self.salvas = {}
        self.filho = None
        self.filhos = []

    # --- input -------------------------------------------------------------------------
    def linha(self, limite):
        """Next line from stdin (bytes without the line feed), None at EOF; exits on time-out."""
        prazo = time.monotonic() + limite
        while b"\n" not in self.buffer:
            if self.fim:
                if self.buffer:
                    resto, self.buffer = self.buffer, b""
                    self.anotar(resto)
                    return resto
                return None
            falta = prazo - time.monotonic()
            if falta <= 0:
                self.falhar(4, "tempo esgotado esperando uma linha")
            prontos, _, _ = select.select([0], [], [], falta)
            if not prontos:
                continue
            pedaco = os.read(0, 65536)
            if not pedaco:
                self.fim = True
            else:
                self.buffer += pedaco
        linha, self.buffer = self.buffer.split(b"\n", 1)
        self.anotar(linha)
        return linha

    def anotar(self, linha):
        if self.registro:
            self.registro.write(linha + b"\n")

    # --- output ------------------------------------------------------------------------
    @staticmethod
    def escrever(dados):
        os.write(1, dados)

    @staticmethod
    def falhar(codigo, motivo):
        sys.stderr.write("agente_falso: " + motivo + "\n")
        sys.stderr.flush()
        os._exit(codigo)

    # --- matching and substitution -----------------------------------------------------
    def casa(self, padrao, valor):
        if padrao == "*":
            return True
        if isinstance(padrao, dict):
            if not isinstance(valor, dict):
                return False
            return all(k in valor and self.casa(v, valor[k]) for k, v in padrao.items())
        return padrao == valor

    def salva(self, nome):
        msg = self.ultima if nome == "_" else self.salvas.get(nome)
        if msg is None:
            self.falhar(6, "nenhuma mensagem guardada como " + nome)
        return msg

    def trocar(self, valor):
        if isinstance(valor, dict):
            return {k: self.trocar(v) for k, v in valor.items()}
        if isinstance(valor, list):
            return [self.trocar(v) for v in valor]
        if not isinstance(valor, str) or not valor.startswith("$"):
            return valor
        if valor == "$id":
            return self.salva("_").get("id")
        if valor.startswith("$id:"):
            return self.salva(valor[4:]).get("id")
        if valor.startswith("$de:"):
            nome, _, caminho = valor[4:].partition(":")
            atual = self.salva(nome)
            for parte in caminho.split("."):
                atual = atual.get(parte) if isinstance(atual, dict) else None
            return atual
        if valor == "$pid":
            return os.getpid()
        if valor == "$filho":
            return self.filho
        if valor == "$cwd":
            return os.getcwd()
        if valor.startswith("$env:"):
            return os.environ.get(valor[5:])
        return valor

    # --- steps -------------------------------------------------------------------------
    def soltar(self, argumentos, sessao_propria):
        p = subprocess.Popen(argumentos, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=sessao_propria)
        self.filhos.append(p)
        self.filho = p.pid

    def esperar(self, passo):
        padrao = passo["espera"]
        limite = float(passo.get("limite", 30))
        while True:
            linha = self.linha(limite)
            if linha is None:
                self.falhar(5, "stdin fechou esperando " + json.dumps(padrao))
            try:
                msg = json.loads(linha.decode("utf-8"))
            except (ValueError, UnicodeDecodeError):
                msg = None
            if isinstance(msg, dict) and self.casa(padrao, msg):
                self.ultima = msg
                if "nome" in passo:
                    self.salvas[passo["nome"]] = msg
                return
            if not passo.get("pular", False):
                self.falhar(3, "esperava " + json.dumps(padrao, ensure_ascii=False) +
                            ", recebeu " + linha.decode("utf-8", "replace"))

    def tocar(self):
        for passo in self.passos:
            if "espera" in passo:
                self.esperar(passo)
            elif "envia" in passo:
                corpo = json.dumps(self.trocar(passo["envia"]), ensure_ascii=False,
                                   separators=(",", ":"))
                self.escrever(corpo.encode("utf-8") + b"\n")
            elif "bruto" in passo:
                self.escrever(passo["bruto"].encode("utf-8"))
            elif "bruto_hex" in passo:
                self.escrever(bytes.fromhex(passo["bruto_hex"]))
            elif "stderr" in passo:
                texto = passo["stderr"]
                if passo.get("expandir"):
                    texto = os.path.expandvars(texto)
                sys.stderr.write(texto)
                sys.stderr.flush()
            elif "dorme" in passo:
                time.sleep(float(passo["dorme"]) / 1000.0)
            elif "sai" in passo:
                os._exit(int(passo["sai"]))
            elif "sinal" in passo:
                sinal = int(passo["sinal"])
                if sinal not in (signal.SIGKILL, signal.SIGSTOP):
                    signal.signal(sinal, signal.SIG_DFL)
                os.kill(os.getpid(), sinal)
                time.sleep(10)
                os._exit(9)
            elif "espera_fim" in passo:
                limite = float(passo.get("limite", 30))
                while self.linha(limite) is not None:
                    pass
            elif "espera_arquivo" in passo:
                prazo = time.monotonic() + float(passo.get("limite", 30))
                while not os.path.exists(passo["espera_arquivo"]):
                    if time.monotonic() > prazo:
                        self.falhar(4, "tempo esgotado esperando " + passo["espera_arquivo"])
                    time.sleep(0.02)
            elif "grava" in passo:
                pasta = os.path.dirname(passo["grava"])
                if pasta:
                    os.makedirs(pasta, exist_ok=True)
                with open(passo["grava"], "wb") as f:
                    f.write(passo["texto"].encode("utf-8"))
            elif "ignora_term" in passo:
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
            elif "filho" in passo:
                self.soltar(passo["filho"], False)
            elif "comando" in passo:
                shell = os.environ.get("SHELL") or "/bin/sh"
                self.soltar([shell, "-c", passo["comando"]], True)
            else:
                self.falhar(2, "passo desconhecido: " + json.dumps(passo))
        # Like the real agent: keep going until the client closes stdin.
        while self.linha(3600) is not None:
            pass
        os._exit(0)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("uso: agente_falso.py ROTEIRO.json [REGISTRO]\n")
        sys.exit(2)
    with open(sys.argv[1], encoding="utf-8") as f:
        passos = json.load(f)
    Roteiro(passos, sys.argv[2] if len(sys.argv) > 2 else None).tocar()


if __name__ == "__main__":
    main()

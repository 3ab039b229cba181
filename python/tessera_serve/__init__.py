"""`tessera serve`: the model over HTTP, an API for apps and a playground page for people.

A thin layer over the module and the command line's model folder and engines: the module stays
stateless (texts in, SQL out), and the server keeps only the texts of the model folder.
"""

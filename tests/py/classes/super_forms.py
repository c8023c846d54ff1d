# super() in each form: bare in a method, with explicit arguments, as an object, in class
# methods, through a diamond, reaching object.__init__, and reading properties.


class Base:
    def __init__(self, name):
        self.name = name
        self.log = ["Base"]

    def hello(self):
        return "Base says " + self.name

    @classmethod
    def make(cls, name):
        return cls(name)

    @property
    def kind(self):
        return "base-" + self.name


class Child(Base):
    def __init__(self, name):
        super().__init__(name.upper())
        self.log.append("Child")

    def hello(self):
        return super().hello() + " via Child"

    def explicit(self):
        return super(Child, self).hello()

    def as_object(self):
        s = super()
        return s.hello()

    @classmethod
    def make(cls, name):
        obj = super().make(name + "!")
        obj.log.append("made")
        return obj

    @property
    def kind(self):
        return "child/" + super().kind


c = Child("ann")
print(c.name, c.log)
print(c.hello())
print(c.explicit())
print(c.as_object())
m = Child.make("bob")
print(type(m).__name__, m.name, m.log)
print(c.kind)

# Cooperative calls through a diamond follow the lookup order of each class's bases.


class Root:
    def __init__(self):
        print("Root.__init__")
        super().__init__()


class Left(Root):
    def __init__(self):
        print("Left.__init__")
        super().__init__()


class Right(Root):
    def __init__(self):
        print("Right.__init__")
        super().__init__()


class Bottom(Left, Right):
    def __init__(self):
        print("Bottom.__init__")
        super().__init__()


Bottom()

# super() outside the hierarchy of its object is refused.
try:
    super(Child, Root())
except TypeError as e:
    print("TypeError:", e)
try:
    super(1, c)
except TypeError as e:
    print("TypeError:", e)
try:
    super(Child, c).missing
except AttributeError as e:
    print("AttributeError:", e)
